-- Lock check over a range of VCO frequencies.
--
-- For each Fvco the bench's planner works out the divider N = INT + FRAC / MOD on a 100 kHz
-- channel raster from a 100 MHz reference divided by R = 4 (so the phase detector runs at
-- 25 MHz), with the 8/9 prescaler (PRE 1), which divides the whole VCO range. s:program
-- writes the plan, keeping CTR1's OSEL on the lock detector; the script waits for the loop,
-- reads OUT and prints one line per Fvco:
--
--   Fvco 2450.5 MHz: INT 98 FRAC 1 MOD 50 OUT 1
--
-- A frequency the chip cannot run (outside the VCO's 2000 to 4000 MHz on this chip) has no
-- plan: the line says why and nothing is written. Run it with
--
--   korvan-run examples/lock_check.lua --simulate --config config/Stand.xml
--
-- or against the real bench with the generator in the configuration.

local FREF_MHZ = 100
local R = 4
local PRE = 1
local STEP_HZ = 100000
local SETTLE_MS = 20
local OSEL_LOCK = 3 -- OUT shows the lock detector
local FVCO_MHZ = {1500, 1999.9, 2000, 2450.5, 3000, 3999.9, 4000, 4000.1, 4500}

local s = Stand.new()

local function check(ok, what)
    if not ok then
        error(what .. " failed", 2)
    end
end

check(s:set_frequency(FREF_MHZ), "setting the generator")
check(s:generator_power(1), "switching the generator on")
check(s:set_pwdn(false), "leaving power-down")
check(s:write_ctr1(s:field("ctr1", "OSEL", OSEL_LOCK)), "writing CTR1")

for _, fvco in ipairs(FVCO_MHZ) do
    local ok, plan = s:program(fvco, STEP_HZ, {r = R, pre = PRE})
    if ok then
        Stand.csleep(SETTLE_MS)
        local read, out = s:get_out()
        check(read, "reading OUT")
        print(string.format("Fvco %g MHz: INT %d FRAC %d MOD %d OUT %d", fvco, plan.int,
                            plan.frac, plan.mod, out))
        plot("OUT", fvco, out)
    else
        print(string.format("Fvco %g MHz: no plan: %s", fvco, plan))
    end
end
