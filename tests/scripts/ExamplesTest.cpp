#include "support/ChildProcess.hpp"
#include "support/TempFolder.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// script run by korvan-run on the simulated bench, its plot points into csv.
ChildProcess::Result run_simulated(const std::string& script, const std::string& csv)
{
    ChildProcess child(
        {KORVAN_RUN, script, "--simulate", "--config", SHIPPED_CONFIG, "--plot", csv});
    ChildProcess::Result result = child.finish();
    EXPECT_TRUE(result.ended) << "korvan-run did not end";
    return result;
}

// Each printed line must match its pattern, in order, and no line more.
void expect_lines(const std::string& out, const std::vector<std::string>& patterns)
{
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), patterns.size()) << out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i + 1 << ": \"" << lines[i] << "\" against " << patterns[i];
}

std::string sweep_line(int fref, int lock)
{
    // Locked, the chip draws 13.5 mA; unlocked 12; both within a little noise.
    return "Fref " + std::to_string(fref) + " MHz: Fvco " + std::to_string(fref * 30) +
           " MHz, lock " + std::to_string(lock) + ", current " +
           (lock ? "13\\.[3-6]" : "(11\\.9|12\\.[01])") + "[0-9]{2} mA";
}

TEST(Examples, RunOnTheSimulatedBench)
{
    struct Case {
        const char* file;
        std::vector<std::string> lines;
        std::size_t plot_points;
    };
    std::vector<std::string> sweep{"power-down current 0\\.00[0-9]{2} mA"};
    for (int fref = 50; fref <= 150; fref += 10)
        sweep.push_back(sweep_line(fref, fref >= 70 && fref <= 130));
    std::vector<std::string> dump;
    for (const char* name :
         {"ref   \\( 0\\)", "lfm1  \\( 1\\)", "int   \\( 2\\)", "lfm2  \\( 3\\)", "frac  \\( 4\\)",
          "lfm3  \\( 5\\)", "mod   \\( 6\\)", "prw   \\( 7\\)", "ctr1  \\( 8\\)", "pra   \\( 9\\)",
          "ctr2  \\(10\\)", "ctr3  \\(12\\)"})
        dump.push_back(std::string(name) + " 0x[0-9A-F]{5}");
    const Case cases[] = {
        {"lock_check.lua",
         {"Fvco 1500 MHz: no plan: The wanted Fvco 1500 MHz is below the VCO's minimum of 2000 MHz",
          "Fvco 1999\\.9 MHz: no plan: The wanted Fvco 1999\\.9 MHz is below the VCO's minimum "
          "of 2000 MHz",
          "Fvco 2000 MHz: INT 80 FRAC 0 MOD 0 OUT 1",
          "Fvco 2450\\.5 MHz: INT 98 FRAC 1 MOD 50 OUT 1",
          "Fvco 3000 MHz: INT 120 FRAC 0 MOD 0 OUT 1",
          "Fvco 3999\\.9 MHz: INT 159 FRAC 249 MOD 250 OUT 1",
          "Fvco 4000 MHz: INT 160 FRAC 0 MOD 0 OUT 1",
          "Fvco 4000\\.1 MHz: no plan: The wanted Fvco 4000\\.1 MHz is above the VCO's maximum "
          "of 4000 MHz",
          "Fvco 4500 MHz: no plan: The wanted Fvco 4500 MHz is above the VCO's maximum of 4000 "
          "MHz"},
         5},
        {"reference_sweep.lua", sweep, 22},
        {"register_dump.lua", dump, 0},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string csv = folder.path(std::string(c.file) + ".csv");
        const ChildProcess::Result result =
            run_simulated(std::string(KORVAN_EXAMPLES_DIR) + "/" + c.file, csv);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        expect_lines(result.out, c.lines);
        EXPECT_EQ(lines_of(TempFolder::read(csv)).size(), 1 + c.plot_points);
    }
}

TEST(Examples, RegisterDumpShowsWhatTheChipHolds)
{
    TempFolder folder;
    // Every register a value of its own first; 11 is the shift command, no register.
    const std::string script = folder.write(
        "dump.lua",
        "local s = Stand.new()\n"
        "for code = 0, 12 do\n"
        "  if code ~= 11 then assert(s:write_register(code, 0x10 * code + 0x10001)) end\n"
        "end\n"
        "dofile('" KORVAN_EXAMPLES_DIR "/register_dump.lua')\n");
    const ChildProcess::Result result = run_simulated(script, folder.path("dump.csv"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "ref   ( 0) 0x10001\n"
                          "lfm1  ( 1) 0x10011\n"
                          "int   ( 2) 0x10021\n"
                          "lfm2  ( 3) 0x10031\n"
                          "frac  ( 4) 0x10041\n"
                          "lfm3  ( 5) 0x10051\n"
                          "mod   ( 6) 0x10061\n"
                          "prw   ( 7) 0x10071\n"
                          "ctr1  ( 8) 0x10081\n"
                          "pra   ( 9) 0x10091\n"
                          "ctr2  (10) 0x100A1\n"
                          "ctr3  (12) 0x100C1\n");
}

} // namespace
