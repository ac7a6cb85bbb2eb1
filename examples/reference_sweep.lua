-- Reference-frequency sweep.
--
-- Programs the plan the bench's planner gives for 3000 MHz from a 100 MHz reference divided by
-- R = 4, an integer N = 120 (so Fvco = 30 x Fref), with the lock detector on OUT, then steps
-- the generator from 50 to 150 MHz. At each step it waits for the loop to settle and prints
-- whether the chip locked and the supply current it draws:
--
--   Fref 100 MHz: Fvco 3000 MHz, lock 1, current 13.512 mA
--
-- The loop locks while Fvco stays in the VCO's range (2000 to 4000 MHz on this chip), here
-- from about 67 to 133 MHz. Before the sweep it reads the current once in power-down, where
-- the chip draws almost nothing. Lock and current also go to the plot, series "lock" and
-- "current_mA" against Fref. Run it with
--
--   korvan-run examples/reference_sweep.lua --simulate --config config/Stand.xml --plot sweep.csv

local PLANNED_FREF_MHZ, FVCO_MHZ, R = 100, 3000, 4
local OSEL_LOCK = 3 -- OUT shows the lock detector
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

check(s:write_ctr1(s:field("ctr1", "OSEL", OSEL_LOCK)), "writing CTR1")
local planned, plan = s:program(FVCO_MHZ, nil, {fref_mhz = PLANNED_FREF_MHZ, r = R})
if not planned then
    error("no plan for " .. FVCO_MHZ .. " MHz: " .. plan)
end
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
    print(string.format("Fref %g MHz: Fvco %g MHz, lock %d, current %.3f mA", fref,
                        fref / plan.r * plan.int, lock, current))
    plot("lock", fref, lock)
    plot("current_mA", fref, current)
end

check(s:generator_power(0), "switching the generator off")
