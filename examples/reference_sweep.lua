-- Reference-frequency sweep.
--
-- Programs one fixed frequency plan, R = 2 and an integer N = 60 (so Fvco = 30 x Fref), with
-- the lock detector on OUT, then steps the generator from 50 to 150 MHz. At each step it waits
-- for the loop to settle and prints whether the chip locked and the supply current it draws:
--
--   Fref 100 MHz: Fvco 3000 MHz, lock 1, current 13.512 mA
--
-- The loop locks while Fvco stays in the VCO's range (2000 to 4000 MHz on this chip), here
-- from about 67 to 133 MHz. Before the sweep it reads the current once in power-down, where
-- the chip draws almost nothing. Lock and current also go to the plot, series "lock" and
-- "current_mA" against Fref. Run it with
--
--   korvan-run examples/reference_sweep.lua --simulate --config config/Stand.xml --plot sweep.csv

local R = 2
local N = 60
local OSEL_LOCK = 3 << 9 -- CTR1 bits 9-13: OUT shows the lock detector
local PRE_FREE = 3 << 3 -- CTR1 bits 3-5: PRE 3, no smallest INT nor highest Fvco of its own
local FIRST_MHZ, LAST_MHZ, STEP_MHZ = 50, 150, 10
local LEVEL_DBM = 0
-- The generator takes its new frequency and the loop locks well within this.
local SETTLE_MS = 100

local s = Stand.new()

local function check(ok, what)
    if not ok then
        error(what .. " failed", 2)
    end
end

local function current_ma()
    local ok, amps = s:get_current()
    check(ok, "reading the current")
    return amps * 1000
end

check(s:set_pwdn(true), "entering power-down")
print(string.format("power-down current %.4f mA", current_ma()))

check(s:write_ref(R), "writing REF")
check(s:write_cint(N), "writing INT")
check(s:write_frac(0), "writing FRAC")
check(s:write_cmod(0), "writing MOD") -- MOD 0: integer N
check(s:write_ctr1(OSEL_LOCK | PRE_FREE), "writing CTR1")
check(s:set_pwdn(false), "leaving power-down")

check(s:set_level(LEVEL_DBM), "setting the level")
check(s:set_frequency(FIRST_MHZ), "setting the generator")
check(s:generator_power(1), "switching the generator on")

plot_clear()
for fref = FIRST_MHZ, LAST_MHZ, STEP_MHZ do
    check(s:set_frequency(fref), "setting the generator")
    Stand.csleep(SETTLE_MS)
    local ok, lock = s:get_out()
    check(ok, "reading OUT")
    local current = current_ma()
    print(string.format("Fref %g MHz: Fvco %g MHz, lock %d, current %.3f mA", fref, fref / R * N,
                        lock, current))
    plot("lock", fref, lock)
    plot("current_mA", fref, current)
end

check(s:generator_power(0), "switching the generator off")
