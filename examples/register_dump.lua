-- Dump of every chip register.
--
-- Reads each register of the chip through the chip's read-back protocol and prints its name,
-- command code and content in hexadecimal, one register a line:
--
--   ctr1  ( 8) 0x00600
--
-- A register that cannot be read shows "read failed" instead, and the script goes on with the
-- next. Run it with
--
--   korvan-run examples/register_dump.lua --simulate --config config/Stand.xml

-- The chip's registers and their command codes, as in the register map of the configuration.
local REGISTERS = {
    {"ref", 0}, {"lfm1", 1}, {"int", 2}, {"lfm2", 3}, {"frac", 4}, {"lfm3", 5},
    {"mod", 6}, {"prw", 7}, {"ctr1", 8}, {"pra", 9}, {"ctr2", 10}, {"ctr3", 12},
}

local s = Stand.new()

for _, register in ipairs(REGISTERS) do
    local name, command = register[1], register[2]
    local ok, value = s:read_register(command)
    if ok then
        print(string.format("%-5s (%2d) 0x%05X", name, command, value))
    else
        print(string.format("%-5s (%2d) read failed", name, command))
    end
end
