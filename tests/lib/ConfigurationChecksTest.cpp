#include "support/TempFolder.hpp"

#include <korvan/Stand.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using korvan::Stand;
using namespace chip_tools::errcode;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

// The line of the shipped configuration that holds text.
std::size_t shipped_line_of(const std::string& shipped, const std::string& text)
{
    const std::size_t at = shipped.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return 1 + static_cast<std::size_t>(std::count(shipped.begin(), shipped.begin() + at, '\n'));
}

} // namespace

// Each row is the shipped configuration with one text changed, read from a file as the user's
// is: a value the chip, its SPI word or a frequency plan cannot take is refused, naming the
// element and the values; the edge that is still taken reads.
TEST(ConfigurationChecks, ValuesTheBenchCannotTakeAreRefusedNamingThem)
{
    const std::string shipped = TempFolder::read(SHIPPED_CONFIG);
    const std::string not_a_map = "stand: the Registers element is not a register map: ";
    const std::string out_of_range = "stand: the PllLimits element holds a limit out of range: ";
    struct Row {
        const char* what;
        std::string from, to;
        std::string problem; // the whole of it after the file's path; empty for a file that reads
    };
    const Row rows[] = {
        {"capacity above the SPI word's data bits", "<Registers capacity=\"20\">",
         "<Registers capacity=\"21\">",
         not_a_map + "capacity 21 is more than the 20 data bits of the SPI word"},
        {"capacity that would shift by 64", "<Registers capacity=\"20\">",
         "<Registers capacity=\"64\">",
         not_a_map + "capacity 64 is more than the 20 data bits of the SPI word"},
        {"capacity the fields do not fit", "<Registers capacity=\"20\">",
         "<Registers capacity=\"19\">",
         not_a_map + "field R of register ref has length 20, more than the capacity of 19"},
        {"command above the four command bits", "<ctr3 command=\"12\">", "<ctr3 command=\"16\">",
         not_a_map +
             "register ctr3 has command 16, more than 15, the most the SPI word's 4 command "
             "bits hold"},
        {"the highest command", "<read command=\"14\">", "<read command=\"15\">", ""},
        {"field wider than the register", "<field name=\"INT\" length=\"20\"/>",
         "<field name=\"INT\" length=\"40\"/>",
         not_a_map + "field INT of register int has length 40, more than the capacity of 20"},
        {"field of no width", "<field name=\"PDP\" length=\"1\"/>",
         "<field name=\"PDP\" length=\"0\"/>",
         not_a_map + "field PDP of register ctr1 has length 0"},
        {"fields that overflow the register together", "<field name=\"DTHE\" length=\"1\"/>",
         "<field name=\"DTHE\" length=\"2\"/>",
         not_a_map + "the fields of register ctr1 take 21 bits, more than the capacity of 20"},
        {"VCO minimum above its maximum", "<VcoMinMHz>2000</VcoMinMHz>",
         "<VcoMinMHz> 4000.5 </VcoMinMHz>",
         out_of_range + "VcoMinMHz 4000.5 is not below VcoMaxMHz 4000"},
        {"VCO minimum at its maximum", "<VcoMinMHz>2000</VcoMinMHz>", "<VcoMinMHz>4000</VcoMinMHz>",
         out_of_range + "VcoMinMHz 4000 is not below VcoMaxMHz 4000"},
        {"VCO minimum just below its maximum", "<VcoMinMHz>2000</VcoMinMHz>",
         "<VcoMinMHz>3999.999999</VcoMinMHz>", ""},
        {"phase detector frequency of 0", "<PfdMaxMHz>100</PfdMaxMHz>",
         "<PfdMaxMHz>0.000</PfdMaxMHz>", out_of_range + "PfdMaxMHz 0.000 is not above 0"},
        {"phase detector frequency of 1 Hz", "<PfdMaxMHz>100</PfdMaxMHz>",
         "<PfdMaxMHz>0.000001</PfdMaxMHz>", ""},
    };
    TempFolder folder;
    Stand& stand = *Stand::instance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text = shipped;
        const std::size_t at = text.find(row.from);
        ASSERT_NE(at, std::string::npos) << row.from;
        text.replace(at, row.from.size(), row.to);
        const std::string path = folder.write("Stand.xml", text);

        EXPECT_EQ(stand.configure(path), row.problem.empty() ? success : wrong_file_format);
        EXPECT_EQ(stand.configuration_problem(), row.problem);
    }
    // The shipped configuration itself passes every check.
    EXPECT_EQ(stand.configure(SHIPPED_CONFIG), success);
}

// Boost's reader takes a closing tag of any name; the bench's reading does not.
TEST(ConfigurationChecks, ClosingTagOfAnotherElementIsRefusedWithItsLine)
{
    std::string text = TempFolder::read(SHIPPED_CONFIG);
    const std::size_t closing = shipped_line_of(text, "</EvalBoard>");
    const std::size_t opening = shipped_line_of(text, "<EvalBoard ");
    text.replace(text.find("</EvalBoard>"), 12, "</EvalBoar>");
    TempFolder folder;
    const std::string path = folder.write("Stand.xml", text);

    Stand& stand = *Stand::instance();
    EXPECT_EQ(stand.configure(path), wrong_file_format);
    EXPECT_EQ(stand.configuration_problem(),
              "stand: configuration file " + path + ", line " + std::to_string(closing) +
                  ": closing tag </EvalBoar> does not match <EvalBoard> of line " +
                  std::to_string(opening));
}
