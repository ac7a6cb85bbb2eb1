#pragma once

#include <string>
#include <vector>

// Scripts and the lines their print calls make, for each face of print: the engine's host and
// korvan-run's standard output.
struct PrintCase {
    const char* what;
    std::string source;
    std::vector<std::string> lines;
};

inline std::vector<PrintCase> print_cases()
{
    // Far more arguments than a C function's guaranteed stack room.
    std::string many;
    for (int i = 1; i <= 1000; ++i)
        many += (i > 1 ? "\t" : "") + std::to_string(i) + (i % 2 ? "" : ".5");
    return {
        {"booleans and nil, trailing nil too",
         "print(true, false, nil, 1, nil)",
         {"true\tfalse\tnil\t1\tnil"}},
        {"numbers as tostring gives them",
         "print(0, -7, 7 // 2, 1.5, 3.0, -0.0, 2^63, 1e100)",
         {"0\t-7\t3\t1.5\t3.0\t-0.0\t9.2233720368548e+18\t1e+100"}},
        {"strings as they are, tabs and zeros too",
         "print('a\\tb', 'x\\0y', '', 'end')",
         {std::string("a\tb\tx\0y\t\tend", 12)}},
        {"__tostring honoured",
         "local t = setmetatable({}, {__tostring = function() return 'custom' end})\n"
         "print(t, 'after', t)",
         {"custom\tafter\tcustom"}},
        {"no arguments is an empty line", "print() print('x') print()", {"", "x", ""}},
        {"a line past the interpreter's buffer, then __tostring",
         "print(string.rep('x', 10000), setmetatable({}, {__tostring = function() return 'y' "
         "end}), 5)",
         {std::string(10000, 'x') + "\ty\t5"}},
        {"many arguments",
         "local t = {} for i = 1, 1000 do t[i] = i % 2 == 0 and i + 0.5 or i end\n"
         "print(table.unpack(t))",
         {many}},
    };
}
