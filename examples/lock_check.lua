-- Lock check over a range of VCO frequencies.
--
-- For each Fvco the script works out the divider from a 100 MHz reference (R = 1, so the
-- phase detector runs at 100 MHz): N = Fvco / Fpfd = INT + FRAC / MOD, with FRAC / MOD in
-- lowest terms and MOD 0 when N is an integer. It programs R, INT, FRAC, MOD and CTR1 with
-- the lock detector on OUT, waits for the loop, reads OUT and prints one line per Fvco:
--
--   Fvco 2450.5 MHz: INT 24 FRAC 101 MOD 200 OUT 1
--
-- OUT is 1 where the VCO can reach the frequency (2000 to 4000 MHz on this chip) and 0
-- outside. Run it with
--
--   korvan-run examples/lock_check.lua --simulate --config config/Stand.xml
--
-- or against the real bench with the generator in the configuration.

local FREF_MHZ = 100
local R = 1
-- Channel step: the finest frequency the fraction resolves, so MOD = Fpfd / step.
local STEP_MHZ = 0.1
local SETTLE_MS = 20
local OSEL_LOCK = 3 << 9 -- CTR1 bits 9-13: OUT shows the lock detector
local PRE_FREE = 3 << 3 -- CTR1 bits 3-5: PRE 3, no smallest INT (INT 15 to 45 need it)
local FVCO_MHZ = {1500, 1999.9, 2000, 2450.5, 3000, 3999.9, 4000, 4000.1, 4500}

local s = Stand.new()

local function check(ok, what)
    if not ok then
        error(what .. " failed", 2)
    end
end

local function gcd(a, b)
    while b ~= 0 do
        a, b = b, a % b
    end
    return a
end

-- INT, FRAC and MOD of the divider N = fvco / fpfd.
local function divider(fvco, fpfd)
    local modulus = math.floor(fpfd / STEP_MHZ + 0.5)
    local steps = math.floor(fvco / fpfd * modulus + 0.5)
    local int, frac = steps // modulus, steps % modulus
    if frac == 0 then
        return int, 0, 0
    end
    local common = gcd(frac, modulus)
    return int, frac // common, modulus // common
end

check(s:set_frequency(FREF_MHZ), "setting the generator")
check(s:generator_power(1), "switching the generator on")
check(s:set_pwdn(false), "leaving power-down")
check(s:write_ref(R), "writing REF")
check(s:write_ctr1(OSEL_LOCK | PRE_FREE), "writing CTR1")

for _, fvco in ipairs(FVCO_MHZ) do
    local int, frac, mod = divider(fvco, FREF_MHZ / R)
    check(s:write_cint(int), "writing INT")
    check(s:write_frac(frac), "writing FRAC")
    check(s:write_cmod(mod), "writing MOD")
    Stand.csleep(SETTLE_MS)
    local ok, out = s:get_out()
    check(ok, "reading OUT")
    print(string.format("Fvco %g MHz: INT %d FRAC %d MOD %d OUT %d", fvco, int, frac, mod, out))
    plot("OUT", fvco, out)
end
