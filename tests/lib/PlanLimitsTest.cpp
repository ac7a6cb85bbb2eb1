#include <korvan/PlanLimits.hpp>
#include <korvan/Stand.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using boost::property_tree::ptree;
using korvan::chip::PlanLimits;
namespace errcode = chip_tools::errcode;

ptree stand_element(const std::string& inner)
{
    std::istringstream xml("<stand>" + inner + "</stand>");
    ptree tree;
    boost::property_tree::read_xml(xml, tree);
    return tree.get_child("stand");
}

TEST(PlanLimits, ReadsFrequenciesExactlyInHertz)
{
    PlanLimits limits;
    ASSERT_EQ(limits.load(stand_element("<PllLimits><VcoMinMHz> 2000.000001 </VcoMinMHz>"
                                        "<PfdMaxMHz>0.5</PfdMaxMHz>"
                                        "<Prescaler pre=\"1\" MinInt=\"75\"/>"
                                        "<Prescaler pre=\"0\" MaxMHz=\"1999.5\"/>"
                                        "<Prescaler pre=\"2\" MinInt=\"240\" MaxMHz=\" 4000 \"/>"
                                        "</PllLimits>")),
              errcode::success);
    EXPECT_EQ(limits.vco_min_hz, 2'000'000'001u);
    EXPECT_FALSE(limits.vco_max_hz);
    EXPECT_EQ(limits.pfd_max_hz, 500'000u);
    EXPECT_EQ(limits.min_int_by_pre, (std::map<unsigned, std::uint32_t>{{1, 75}, {2, 240}}));
    EXPECT_EQ(limits.max_hz_by_pre,
              (std::map<unsigned, std::uint64_t>{{0, 1'999'500'000}, {2, 4'000'000'000}}));
}

TEST(PlanLimits, AbsentElementChecksNothing)
{
    PlanLimits limits;
    limits.vco_min_hz = 1;
    limits.max_hz_by_pre[0] = 1;
    ASSERT_EQ(limits.load(stand_element("<Registers/>")), errcode::success);
    EXPECT_FALSE(limits.vco_min_hz);
    EXPECT_TRUE(limits.min_int_by_pre.empty());
    EXPECT_TRUE(limits.max_hz_by_pre.empty());
}

TEST(PlanLimits, MalformedLimitIsAFormatErrorAndChangesNothing)
{
    const char* rows[] = {
        "<VcoMinMHz>-5</VcoMinMHz>",
        "<VcoMaxMHz>4e3</VcoMaxMHz>",
        "<PfdMaxMHz>1.0000001</PfdMaxMHz>",
        "<PfdMaxMHz></PfdMaxMHz>",
        "<VcoMaxMHz>1.2.3</VcoMaxMHz>",
        "<VcoMaxMHz>99999999999999</VcoMaxMHz>",
        "<Prescaler pre=\"x\" MinInt=\"1\"/>",
        "<Prescaler pre=\"0\"/>",
        "<Prescaler pre=\"0\" MaxMHz=\"2 GHz\"/>",
        "<Prescaler pre=\"0\" MinInt=\"23\" MaxMHz=\"\"/>",
        "<Prescaler MaxMHz=\"2000\"/>",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        PlanLimits limits;
        limits.vco_max_hz = 7;
        EXPECT_EQ(limits.load(stand_element(std::string("<PllLimits>") + row + "</PllLimits>")),
                  errcode::wrong_file_format);
        EXPECT_EQ(limits.vco_max_hz, 7u);
    }
}

// The limits the bench ships with, which the simulated chip takes from the same file.
TEST(PlanLimits, ShippedConfigurationReachesTheBench)
{
    ptree tree;
    ASSERT_EQ(
        korvan::Stand::read_configuration(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", tree),
        errcode::success);
    korvan::Stand& stand = *korvan::Stand::instance();
    ASSERT_EQ(stand.configure(tree), errcode::success);
    EXPECT_EQ(stand.plan_limits.vco_min_hz, 2'000'000'000u);
    EXPECT_EQ(stand.plan_limits.vco_max_hz, 4'000'000'000u);
    EXPECT_EQ(stand.plan_limits.pfd_max_hz, 100'000'000u);
    EXPECT_EQ(stand.plan_limits.min_int_by_pre.size(), 3u);
    // 4/5 up to 2 GHz, 8/9 up to 4 GHz, 16/17 unlimited.
    EXPECT_EQ(stand.plan_limits.max_hz_by_pre,
              (std::map<unsigned, std::uint64_t>{{0, 2'000'000'000}, {1, 4'000'000'000}}));
}

} // namespace
