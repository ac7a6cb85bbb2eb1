#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "SchemeBox.hpp"
#include "SoundPlan.hpp"
#include "support/SimulatedStand.hpp"

#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "widgets/QRegisterField.hpp"

#include <korvan/KorvanChip.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

using korvan::gui::ControlWidget;

namespace {

const QString UNKNOWN = "Not yet written to the chip";
const QString DIFFERS = "Not what the chip holds";

// The Control tab on a connected simulated bench, from the settings store as the test leaves
// it.
struct ReadBackPanel {
    SimulatedStand bench;
    ModalBoxes boxes;
    OwnBenchHealth health;
    std::unique_ptr<ControlWidget> panel;

    ReadBackPanel()
    {
        panel = std::make_unique<ControlWidget>(new korvan::controller::Control, *health);
        panel->initialize();
    }

    template <class T = QWidget> T* find(const char* name) const
    {
        T* widget = panel->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    template <class T = QSpinBox> T* scheme(const char* name) const
    {
        return scheme_box<T>(*panel, name);
    }
    QString summary() const { return find<QLabel>("chip_marks_")->text(); }
    void read_back() const { find<QPushButton>("read_back_button_")->click(); }

    // The word of reg with the named fields set, laid out by the chip map.
    static std::uint32_t word(const korvan::chip::Register& reg,
                              std::initializer_list<std::pair<const char*, std::uint32_t>> fields)
    {
        std::uint32_t packed = 0;
        for (const auto& [name, value] : fields)
            packed = reg.field(name)->with_value(packed, value);
        return packed;
    }
};

struct NoControlSettings {
    NoControlSettings() { QSettings().remove("ControlForm"); }
    ~NoControlSettings() { QSettings().remove("ControlForm"); }
};

} // namespace

// The chip holds a plan the panel never wrote; ctr3 the bench wrote itself, after which the chip
// changed behind its back: the image's word is the one shown, the others are read.
TEST(ControlReadBack, FillsThePanelFromTheChipReadingWhatTheImageDoesNotKnow)
{
    NoControlSettings clean;
    ReadBackPanel p;
    korvan::Stand& stand = SimulatedStand::stand();
    const korvan::chip::Chip& map = stand.registers_;
    ASSERT_EQ(stand.write_ctr3(ReadBackPanel::word(map.ctr3, {{"PMT", 2}, {"TST", 3}})),
              chip_tools::errcode::success);
    korvan::sim::SimulatedChip& chip = p.bench.chip();
    const std::pair<const korvan::chip::Register*, std::uint32_t> held[] = {
        {&map.ref, 4},
        {&map.cint, 120},
        {&map.frac, 1},
        {&map.cmod, 8},
        {&map.ctr1,
         ReadBackPanel::word(
             map.ctr1, {{"DTHE", 1}, {"OSEL", 6}, {"PRE", 1}, {"SDM", 3}, {"FO", 1}, {"OFF", 2}})},
        {&map.ctr2, ReadBackPanel::word(map.ctr2, {{"CNT", 5}, {"CPI1", 3}})},
        {&map.ctr3, 0},
        {&map.pra, ReadBackPanel::word(map.pra, {{"PRA", 9}, {"RST", 1}})},
        {&map.prw, ReadBackPanel::word(map.prw, {{"PRW", 17}})},
    };
    for (const auto& [reg, value] : held)
        chip.set_register_value(reg->command(), value);

    p.read_back();
    EXPECT_EQ(p.scheme("r")->value(), 4);
    EXPECT_EQ(p.scheme("n")->value(), 120);
    EXPECT_EQ(p.scheme("frac")->value(), 1);
    EXPECT_EQ(p.scheme("mod")->value(), 8);
    const double fref = p.scheme<QDoubleSpinBox>("fref")->value();
    EXPECT_NEAR(p.scheme<QDoubleSpinBox>("fvco")->value(), fref / 4 * (120 + 1.0 / 8), 0.01);
    EXPECT_TRUE(p.find<QCheckBox>("ctr1_dthe_")->isChecked());
    EXPECT_EQ(p.find<QComboBox>("ctr1_osel_")->currentIndex(), 6);
    EXPECT_EQ(p.find<QComboBox>("ctr1_pre_")->currentIndex(), 1);
    EXPECT_EQ(p.find<QComboBox>("ctr1_sdmfo_")->currentIndex(), 5);
    EXPECT_EQ(p.find<QRegisterField>("ctr1_OFF")->value(), 2);
    EXPECT_EQ(p.find<QRegisterField>("ctr2_CNT")->value(), 5);
    EXPECT_EQ(p.find<QComboBox>("ctr2_cpi1_")->currentIndex(), 3);
    EXPECT_EQ(p.find<QComboBox>("ctr3_pmt_")->currentIndex(), 2);
    EXPECT_EQ(p.find<QRegisterField>("ctr3_TST")->value(), 3);
    EXPECT_EQ(p.find<QRegisterField>("pra_PRA")->value(), 9);
    EXPECT_TRUE(p.find<QCheckBox>("pra_rst_")->isChecked());
    EXPECT_EQ(p.find<QRegisterField>("prw_PRW")->value(), 17);
    EXPECT_EQ(p.summary(), QString());
    for (const auto& [reg, value] : held)
        EXPECT_TRUE(stand.chip_image().word(reg->command())) << reg->name();
}

// Restored settings were never written to the chip just connected; "Set" writes them; an edit
// and a word written behind the panel's back then differ from the chip, each on its own options.
TEST(ControlReadBack, MarksOptionsNeverWrittenAndOptionsNotWhatTheChipHolds)
{
    NoControlSettings clean;
    store_sound_plan();
    ReadBackPanel p;
    EXPECT_EQ(p.scheme("r")->value(), 4);
    EXPECT_TRUE(p.scheme("r")->toolTip().startsWith(UNKNOWN))
        << p.scheme("r")->toolTip().toStdString();
    EXPECT_TRUE(p.find("ctr2_CNT")->toolTip().startsWith(UNKNOWN));
    EXPECT_EQ(p.summary(), "27 options not yet written to the chip");

    p.find<QPushButton>("set_button_")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.summary().isEmpty(); }))
        << p.summary().toStdString();
    EXPECT_EQ(p.scheme("r")->toolTip(), QString());

    const bool dthe_set = p.find<QCheckBox>("ctr1_dthe_")->isChecked();
    p.find<QCheckBox>("ctr1_dthe_")->click();
    EXPECT_TRUE(p.find("ctr1_dthe_")->toolTip().startsWith(DIFFERS));
    EXPECT_EQ(p.summary(), "1 option not what the chip holds");

    korvan::Stand& stand = SimulatedStand::stand();
    const auto cnt = stand.registers_.ctr2.field("CNT");
    stand.write_ctr2(cnt->with_value(*stand.chip_image().word(stand.registers_.ctr2.command()), 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.summary() == "2 options not what the chip holds"; }))
        << p.summary().toStdString();
    EXPECT_TRUE(p.find("ctr2_CNT")->toolTip().startsWith(DIFFERS + " (5)"))
        << p.find("ctr2_CNT")->toolTip().toStdString();
    EXPECT_EQ(p.find("ctr2_LM")->toolTip(), QString());

    p.read_back();
    EXPECT_EQ(p.find<QRegisterField>("ctr2_CNT")->value(), 5);
    EXPECT_EQ(p.find<QCheckBox>("ctr1_dthe_")->isChecked(), dthe_set);
    EXPECT_EQ(p.summary(), QString());
}
