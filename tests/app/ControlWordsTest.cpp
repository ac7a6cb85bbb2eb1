#include "control/ControlWords.hpp"

#include <korvan/KorvanChip.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <string>

using korvan::gui::ControlWords;
using korvan::gui::RegistersConfig;

namespace {

class ControlWordsTest : public ::testing::Test {
protected:
    ControlWordsTest()
    {
        boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", config_);
        load_map();
    }

    void load_map() { ASSERT_EQ(map_.load(config_.get_child("stand.Registers")), 0); }

    ControlWords pack(const RegistersConfig& config)
    {
        ControlWords words{};
        const auto error = korvan::gui::pack_control_words(map_, config, words);
        EXPECT_FALSE(error) << *error;
        return words;
    }

    boost::property_tree::ptree config_;
    korvan::chip::Chip map_;
};

// The bit layout the panel's words have always had, written out as arithmetic.
ControlWords by_formula(const RegistersConfig& c)
{
    const auto& c1 = c.ctr1;
    return {static_cast<std::uint32_t>(c1.off * 2 | c1.pre * 8 | c1.pdp * 64 | c1.dly * 128 |
                                       c1.osel * 512 | c1.aux45 * 16384 | c1.pretm * 32768 |
                                       c1.fo * 65536 | c1.sdm * 131072 | c1.dthe * 524288),
            static_cast<std::uint32_t>(c.ctr2.cpi1 | c.ctr2.lm * 64 | c.ctr2.cnt * 256),
            static_cast<std::uint32_t>(c.ctr3.pmt | c.ctr3.pmcnt * 4),
            static_cast<std::uint32_t>(c.prw.lfmst | c.prw.prw * 16384),
            static_cast<std::uint32_t>(c.pra.rst | c.pra.off * 2 | c.pra.profen * 8 |
                                       c.pra.pra * 16384)};
}

RegistersConfig with_options(int dthe, int sdm, int fo, int osel, int dly, int pre, int off)
{
    RegistersConfig config{};
    config.ctr1 = {dthe, sdm, fo, 1, 0, osel, dly, 1, pre, off, 0};
    return config;
}

TEST_F(ControlWordsTest, MapLayoutReproducesTheFormulas)
{
    struct Row {
        const char* name;
        RegistersConfig config;
    };
    RegistersConfig all_fields = with_options(1, 3, 1, 7, 3, 3, 3);
    all_fields.ctr2 = {0xFFF, 3, 0, 7};
    all_fields.ctr3 = {0, 0x3FFF, 3};
    all_fields.pra = {0x3F, 1, 3, 1};
    all_fields.prw = {0x3F, 0x3FFF};
    RegistersConfig spec_example{};
    spec_example.ctr2 = {1, 1, 0, 7};
    spec_example.pra = {1, 1, 3, 1};
    spec_example.prw = {1, 1};
    const Row rows[] = {
        {"all zero", RegistersConfig{}},
        {"DTHE alone", with_options(1, 0, 0, 0, 0, 0, 0)},
        {"SDM 3 alone", with_options(0, 3, 0, 0, 0, 0, 0)},
        {"OSEL 7 alone", with_options(0, 0, 0, 7, 0, 0, 0)},
        {"mixed CTR1", with_options(0, 2, 1, 3, 2, 1, 2)},
        {"every field at its widest", all_fields},
        {"CNT 1, LM 1, CPI1 7; PRA and PRW ones", spec_example},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ControlWords packed = pack(row.config);
        const ControlWords expected = by_formula(row.config);
        EXPECT_EQ(packed.ctr1, expected.ctr1);
        EXPECT_EQ(packed.ctr2, expected.ctr2);
        EXPECT_EQ(packed.ctr3, expected.ctr3);
        EXPECT_EQ(packed.prw, expected.prw);
        EXPECT_EQ(packed.pra, expected.pra);
    }
    EXPECT_EQ(pack(spec_example).ctr2, 327u);
}

TEST_F(ControlWordsTest, ValuesTheFormulasLeftOutGetTheirFields)
{
    RegistersConfig config{};
    config.ctr1.rst = 1;
    config.ctr2.cpi2 = 5;
    config.ctr3.tst = 9;
    const ControlWords words = pack(config);
    EXPECT_EQ(words.ctr1, 1u);       // bit 0
    EXPECT_EQ(words.ctr2, 5u << 3);  // bits 3-5
    EXPECT_EQ(words.ctr3, 9u << 16); // bits 16-19
}

TEST_F(ControlWordsTest, ValuesAreCutToTheirFieldAndNeverReachANeighbour)
{
    RegistersConfig config{};
    config.ctr1.dly = 4; // two bits wide: 4 would land on OSEL
    config.ctr1.off = 7; // two bits: 3 is kept
    config.ctr2.cpi1 = -1;
    config.ctr3.tst = 0x1F; // four bits, at the top of the word
    const ControlWords words = pack(config);
    EXPECT_EQ(words.ctr1, 3u << 1);
    EXPECT_EQ(words.ctr2, 7u);
    EXPECT_EQ(words.ctr3, 0xFu << 16);
}

TEST_F(ControlWordsTest, MissingFieldNamesRegisterAndFieldAndPacksNothing)
{
    // ctr1 without its DLY field.
    auto& fields = config_.get_child("stand.Registers.ctr1.fields");
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it->second.get<std::string>("<xmlattr>.name") == "DLY") {
            fields.erase(it);
            break;
        }
    }
    load_map();
    ControlWords words{11, 12, 13, 14, 15};
    const auto error = korvan::gui::pack_control_words(map_, RegistersConfig{}, words);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("DLY"), std::string::npos) << *error;
    EXPECT_NE(error->find("ctr1"), std::string::npos) << *error;
    EXPECT_EQ(words.ctr1, 11u);
    EXPECT_EQ(words.pra, 15u);
}

} // namespace

namespace {

// A chip image holding the words of plan, every other register unknown.
korvan::ChipImage::Words image_of(const korvan::chip::Chip& map, const korvan::PlanWords& plan)
{
    korvan::ChipImage::Words image{};
    for (const korvan::PlanSlot& slot : korvan::PLAN_ORDER)
        image[(map.*slot.reg).command()] = plan.*slot.word;
    return image;
}

TEST_F(ControlWordsTest, AChipImageReadsBackAsTheConfigurationThatWroteIt)
{
    RegistersConfig written = with_options(1, 3, 1, 6, 2, 1, 3);
    written.r = 4;
    written.cint = 120;
    written.frac = 1;
    written.mod = 8;
    written.ctr2 = {4095, 3, 7, 5};
    written.ctr3 = {15, 16383, 3};
    written.pra = {63, 2047, 3, 1};
    written.prw = {63, 16383};
    korvan::PlanWords plan{};
    ASSERT_FALSE(korvan::gui::plan_words(map_, written, plan));

    RegistersConfig read{};
    ASSERT_FALSE(korvan::gui::configuration_in(map_, image_of(map_, plan), read));
    korvan::PlanWords again{};
    ASSERT_FALSE(korvan::gui::plan_words(map_, read, again));
    for (const korvan::PlanSlot& slot : korvan::PLAN_ORDER)
        EXPECT_EQ(again.*slot.word, plan.*slot.word) << (map_.*slot.reg).name();
    EXPECT_EQ(read.ctr1.sdm, 3);
    EXPECT_EQ(read.prw.lfmst, 16383);
    EXPECT_EQ(read.r, 4);
}

} // namespace
