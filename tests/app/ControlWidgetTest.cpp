#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "SchemeBox.hpp"
#include "SettingsOnDisk.hpp"
#include "support/SimulatedStand.hpp"

#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "widgets/QRegisterField.hpp"

#include <korvan/KorvanChip.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using korvan::gui::ControlWidget;

namespace {

// The value of the named field in word, laid out as the chip map lays the register out.
std::uint32_t field_value(const korvan::chip::Register& reg, std::uint32_t word, const char* name)
{
    unsigned lowest_bit = 0;
    for (const auto& [field, width] : reg.fields()) {
        if (field == name)
            return (word >> lowest_bit) & ((1u << width) - 1);
        lowest_bit += width;
    }
    ADD_FAILURE() << "no field " << name << " in " << reg.name();
    return 0;
}

// The Control tab on a connected simulated bench, from an empty settings store.
class ControlWidgetTest : public ::testing::Test {
protected:
    ControlWidgetTest()
    {
        QSettings().remove("ControlForm");
        open_panel();
    }

    void open_panel()
    {
        panel_ = std::make_unique<ControlWidget>(new korvan::controller::Control, *health_);
        panel_->initialize();
    }

    // Closing saves the state, as the window's close does.
    void reopen_panel()
    {
        panel_->close();
        panel_.reset();
        open_panel();
    }

    template <class T> T* find(const char* name) const
    {
        T* widget = panel_->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    template <class T> T* scheme(const char* name) const { return scheme_box<T>(*panel_, name); }

    double box_value(const char* name) const
    {
        if (auto* box = qobject_cast<QDoubleSpinBox*>(schemeless(name)))
            return box->value();
        return scheme<QSpinBox>(name)->value();
    }

    // Replaces the box's text with keys and ends the edit with Enter.
    void type(const char* name, const char* text)
    {
        QWidget* box = schemeless(name);
        if (!box)
            box = scheme<QSpinBox>(name);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    void edit(const char* name, double value)
    {
        if (auto* box = qobject_cast<QDoubleSpinBox*>(schemeless(name)))
            box->setValue(value);
        else
            scheme<QSpinBox>(name)->setValue(static_cast<int>(value));
    }

    // Fref 100 MHz, R 4, INT 80: 2000 MHz, which 4/5 and 8/9 both take, for a "Set" that is
    // about something else than the plan.
    void give_sound_plan()
    {
        edit("fref", 100);
        edit("r", 4);
        edit("n", 80);
    }

    QString exact_plan() const { return scheme<QLabel>("fvco_exact_")->text(); }

    bool polling() const { return find<QCheckBox>("out_box_")->isChecked(); }

    SimulatedStand bench_;
    ModalBoxes boxes_;
    OwnBenchHealth health_;
    std::unique_ptr<ControlWidget> panel_;

private:
    // A double box by name, or null for an integer one.
    QWidget* schemeless(const char* name) const
    {
        for (const char* frequency : {"fref", "fpfd", "fvco"})
            if (qstrcmp(name, frequency) == 0)
                return scheme<QDoubleSpinBox>(name);
        return nullptr;
    }
};

TEST_F(ControlWidgetTest, EmptyStoreGivesTheDefaultsAndNoPolling)
{
    EXPECT_TRUE(find<QCheckBox>("ctr1_dthe_")->isChecked());
    EXPECT_EQ(find<QComboBox>("ctr1_osel_")->currentIndex(), 1);
    EXPECT_EQ(find<QRegisterField>("ctr2_CNT")->text(), "0");
    for (const char* name : {"n", "frac", "mod", "fref", "fpfd", "fvco"})
        EXPECT_EQ(box_value(name), 0.0) << name;
    EXPECT_EQ(box_value("r"), 1.0); // the smallest divider
    // The box shows the truth: restoring "checked" starts nothing.
    EXPECT_FALSE(polling());
    EXPECT_TRUE(boxes_.seen().empty());
}

TEST_F(ControlWidgetTest, EditorsAreBoundedByTheChipMap)
{
    EXPECT_EQ(find<QRegisterField>("ctr2_CNT")->length(), 12);
    EXPECT_EQ(find<QRegisterField>("ctr3_TST")->length(), 4);
    EXPECT_EQ(find<QSpinBox>("ctr1_dly_")->maximum(), 3); // two bits: DLY can never reach OSEL
    for (const char* divider : {"r", "n", "frac", "mod"})
        EXPECT_EQ(scheme<QSpinBox>(divider)->maximum(), (1 << 20) - 1) << divider;
}

// The Fvco of the exact line under the schematic, in MHz; NaN without one.
double exact_fvco(const QString& line)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Fvco [=≈] ([0-9.]+) MHz")).match(line);
    return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
}

struct DriveCase {
    const char* name;
    const char* box;
    const char* typed;
    std::vector<std::pair<const char*, double>> expected;
};

// Each box typed into as a user does, from 100 MHz / 4 and N = 40 + 1/2 (Fpfd 25, Fvco
// 1012.5): afterwards every box, the edited one too, and the exact line tell one plan.
TEST_F(ControlWidgetTest, EveryBoxAgreesWithTheDividersAfterAnyEdit)
{
    const std::vector<std::pair<const char*, double>> plan = {
        {"fref", 100}, {"r", 4}, {"n", 40}, {"frac", 1}, {"mod", 2}};
    const DriveCase cases[] = {
        {"Fref keeps the dividers", "fref", "200", {{"r", 4}, {"fpfd", 50}, {"fvco", 2025}}},
        {"Fref 0", "fref", "0", {{"fpfd", 0}, {"fvco", 0}}},
        {"R takes every bit of its field",
         "r",
         "65537",
         {{"r", 65537}, {"fpfd", 0}, {"fvco", 0.06}}}, // 100 / 65537 x 40.5
        {"R 0 cannot be typed", "r", "0", {{"r", 4}, {"fpfd", 25}}},
        {"N", "n", "30", {{"fvco", 762.5}}},
        {"FRAC", "frac", "3", {{"fvco", 1037.5}}}, // FRAC past MOD: the line says so
        {"MOD 0 ignores FRAC", "mod", "0", {{"frac", 1}, {"fvco", 1000}}},
        {"Fpfd gives the nearest R and the edited box shows what it gives",
         "fpfd",
         "30",
         {{"r", 3}, {"fpfd", 33.33}, {"n", 30}, {"fvco", 1016.67}}},
        {"Fpfd 0 is refused", "fpfd", "0", {{"r", 4}, {"fpfd", 25}, {"fvco", 1012.5}}},
        {"Fvco gives the nearest integer N",
         "fvco",
         "1237.6",
         {{"r", 4}, {"n", 50}, {"frac", 0}, {"mod", 0}, {"fvco", 1250}}},
    };
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, value] : plan)
            edit(name, value);
        type(c.box, c.typed);
        for (const auto& [name, value] : c.expected)
            EXPECT_DOUBLE_EQ(box_value(name), value) << name;

        const double r = box_value("r");
        const double fraction = box_value("mod") == 0 ? 0 : box_value("frac") / box_value("mod");
        const double fpfd = box_value("fref") / r;
        const double fvco = fpfd * (box_value("n") + fraction);
        EXPECT_NEAR(box_value("fpfd"), fpfd, 0.005 + 1e-9);
        EXPECT_NEAR(box_value("fvco"), fvco, 0.005 + 1e-9);
        EXPECT_NEAR(exact_fvco(exact_plan()), fvco, 1e-6 * std::max(1.0, fvco))
            << exact_plan().toStdString();
    }
}

TEST_F(ControlWidgetTest, SettingsComeBackAsTheyWereLeft)
{
    for (const auto& [name, value] : std::vector<std::pair<const char*, double>>{
             {"fref", 100}, {"r", 4}, {"n", 120}, {"frac", 1}, {"mod", 8}})
        edit(name, value);
    find<QComboBox>("ctr1_sdmfo_")->setCurrentIndex(5);
    find<QCheckBox>("ctr1_dthe_")->setChecked(false);
    find<QSpinBox>("ctr1_dly_")->setValue(2);
    find<QRegisterField>("ctr2_CNT")->setText("abc");
    find<QSpinBox>("out_request_ms_")->setValue(300);
    QTest::mouseClick(find<QCheckBox>("out_box_"), Qt::LeftButton);
    ASSERT_TRUE(polling());

    reopen_panel();
    EXPECT_EQ(find<QComboBox>("ctr1_sdmfo_")->currentIndex(), 5);
    EXPECT_FALSE(find<QCheckBox>("ctr1_dthe_")->isChecked());
    EXPECT_EQ(find<QSpinBox>("ctr1_dly_")->value(), 2);
    EXPECT_EQ(find<QRegisterField>("ctr2_CNT")->value(), 0xabc);
    EXPECT_EQ(find<QSpinBox>("out_request_ms_")->value(), 300);
    EXPECT_DOUBLE_EQ(box_value("fvco"), 3003.13); // 25 MHz x 120.125, to two decimals
    EXPECT_DOUBLE_EQ(box_value("n"), 120);
    EXPECT_DOUBLE_EQ(box_value("mod"), 8);
    // Saved while polling, but nothing polls now, so the box says so.
    EXPECT_FALSE(polling());
    EXPECT_EQ(QSettings().value("ControlForm/r").toInt(), 4);
}

// Besides the close and "Set", a timer every few minutes puts the state on disk.
TEST_F(ControlWidgetTest, AutosavePutsTheStateOnDisk)
{
    find<QRegisterField>("ctr2_CNT")->setText("5a5");
    EXPECT_TRUE(autosave_writes(*panel_, "ctr2_CNT=5a5"));
}

// A store written by hand or by another version: an index past a list gives the list's default
// item and a number past a box's range the box's bound, so "Set" writes only what the panel
// offers.
TEST_F(ControlWidgetTest, OutOfRangeStoredValuesComeBackAsOfferedOnes)
{
    {
        QSettings settings;
        settings.beginGroup("ControlForm");
        for (const auto& [key, value] :
             std::vector<std::pair<const char*, int>>{{"ctr1_osel_", 999},
                                                      {"ctr1_pre_", -7},
                                                      {"ctr1_sdmfo_", 6},
                                                      {"ctr2_cpi1_", 8},
                                                      {"ctr3_pmt_", -1},
                                                      {"ctr1_dly_", 99},
                                                      {"out_request_ms_", -5}})
            settings.setValue(key, value);
    }
    open_panel();
    for (const char* combo : {"ctr1_osel_", "ctr1_pre_", "ctr1_sdmfo_", "ctr2_cpi1_", "ctr3_pmt_"})
        EXPECT_EQ(find<QComboBox>(combo)->currentIndex(), 1) << combo;
    EXPECT_EQ(find<QSpinBox>("ctr1_dly_")->value(), 3);
    EXPECT_EQ(find<QSpinBox>("out_request_ms_")->value(), 0);

    give_sound_plan();
    QTest::mouseClick(find<QPushButton>("set_button_"), Qt::LeftButton);
    korvan::chip::Chip& map = SimulatedStand::stand().registers_;
    // Item 1 of each list: OSEL FCO, PRE 8/9, SDM off with FO, CPI1 1.25mA, PMT 5ns.
    const struct {
        const korvan::chip::Register& reg;
        const char* field;
        std::uint32_t value;
    } written[] = {
        {map.ctr1, "OSEL", 1}, {map.ctr1, "PRE", 1},  {map.ctr1, "SDM", 0}, {map.ctr1, "FO", 1},
        {map.ctr1, "DLY", 3},  {map.ctr2, "CPI1", 1}, {map.ctr3, "PMT", 1},
    };
    for (const auto& field : written) {
        const std::uint32_t word = bench_.chip().register_value(field.reg.command());
        EXPECT_EQ(field_value(field.reg, word, field.field), field.value)
            << field.reg.name() << " " << field.field << " in 0x" << std::hex << word;
    }
    EXPECT_TRUE(boxes_.seen().empty());
}

TEST_F(ControlWidgetTest, CheckingStartsAndStopsPolling)
{
    auto* checking = find<QCheckBox>("out_box_");
    auto* out = find<QLabel>("out_");
    QTest::mouseClick(checking, Qt::LeftButton);
    // OUT shows LOCK of an integer plan in range from the generator's 100 MHz, with the prescaler
    // the limits leave free, once the chip leaves power-down.
    SimulatedStand::feed_reference(100);
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, double>>{{"fref", 100}, {"r", 1}, {"n", 30}})
        edit(name, value);
    find<QComboBox>("ctr1_pre_")->setCurrentIndex(3);
    find<QComboBox>("ctr1_osel_")->setCurrentIndex(3);
    QTest::mouseClick(find<QPushButton>("set_button_"), Qt::LeftButton);
    ASSERT_EQ(SimulatedStand::stand().board.set_pwdn(false), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return out->text() == "1"; }, 5000));

    QTest::mouseClick(checking, Qt::LeftButton);
    EXPECT_FALSE(polling());
    ASSERT_EQ(SimulatedStand::stand().board.set_pwdn(true), 0);
    const std::size_t journal = bench_.board().journal().size();
    QTest::qWait(50);
    EXPECT_EQ(bench_.board().journal().size(), journal); // no more readings
    EXPECT_TRUE(boxes_.seen().empty());
}

TEST_F(ControlWidgetTest, BoardFailureWhilePollingShowsOneErrorAndStops)
{
    bench_.board().inject_fault(korvan::sim::UsbStep::bulk_out, korvan::sim::UsbFault::disconnect);
    QTest::mouseClick(find<QCheckBox>("out_box_"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.seen().empty(); }, 5000));
    QTest::qWait(100); // anything else already queued would show now
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].title, "Critical error");
    EXPECT_EQ(boxes_.seen()[0].text, "device_io_failed");
    EXPECT_FALSE(polling());
}

TEST_F(ControlWidgetTest, SdmFoItemFiveSetsFo)
{
    find<QComboBox>("ctr1_sdmfo_")->setCurrentIndex(5);
    give_sound_plan();
    QTest::mouseClick(find<QPushButton>("set_button_"), Qt::LeftButton);
    const std::uint32_t ctr1 = bench_.lab().chip().register_value(8);
    EXPECT_EQ((ctr1 >> 17) & 3, 3u); // SDM
    EXPECT_EQ((ctr1 >> 16) & 1, 1u); // FO
}

// From the planner to a locked chip, and a plan outside the VCO range that does not lock.
TEST_F(ControlWidgetTest, PlannedFrequencyLocksTheSimulatedChip)
{
    SimulatedStand::feed_reference(100);
    edit("fref", 100);
    edit("r", 4);
    find<QComboBox>("ctr1_pre_")->setCurrentIndex(1);  // 8/9: INT of at least 75
    find<QComboBox>("ctr1_osel_")->setCurrentIndex(3); // OUT shows LOCK
    find<QDoubleSpinBox>("plan_fvco_")->setValue(3012.345678);
    ASSERT_TRUE(find<QCheckBox>("plan_best_")->isChecked());
    auto* apply = find<QPushButton>("plan_apply_");
    ASSERT_TRUE(apply->isEnabled()) << find<QLabel>("plan_result_")->text().toStdString();
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(box_value("n"), 120);
    EXPECT_GT(box_value("mod"), 0);
    EXPECT_NEAR(box_value("fvco"), 3012.35, 0.005);
    EXPECT_TRUE(exact_plan().startsWith("Fvco ≈ 3012.345678")) << exact_plan().toStdString();
    EXPECT_FALSE(exact_plan().contains('\n')) << exact_plan().toStdString();

    QTest::mouseClick(find<QPushButton>("set_button_"), Qt::LeftButton);
    ASSERT_EQ(SimulatedStand::stand().board.set_pwdn(false), 0);
    QTest::mouseClick(find<QCheckBox>("out_box_"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("out_")->text() == "1"; }, 5000));
    EXPECT_NEAR(bench_.lab().chip().vco_mhz(), 3012.345678, 1e-6);

    // 180 x 25 MHz = 4500 MHz: the panel says why, "Set" asks first and writes nothing unless
    // told to; written anyway, the chip does not lock.
    edit("n", 180);
    edit("frac", 0);
    edit("mod", 0);
    EXPECT_TRUE(exact_plan().contains("above the VCO's maximum")) << exact_plan().toStdString();
    EXPECT_TRUE(boxes_.seen().empty());
    QSignalSpy messages(panel_.get(), &ControlWidget::message);
    const korvan::chip::Register& int_register = SimulatedStand::stand().registers_.cint;
    QTest::mouseClick(find<QPushButton>("set_button_"), Qt::LeftButton);
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].text.toStdString(),
              "The plan breaks the limits: Fvco 4500 MHz is above 4000 MHz, the highest the "
              "prescaler takes in with PRE 1; Fvco 4500 MHz is above the VCO's maximum of 4000 "
              "MHz. Write it anyway?");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "Set: nothing written");
    EXPECT_EQ(bench_.chip().register_value(int_register.command()), 120u);

    boxes_.answer(QMessageBox::Yes);
    QTest::mouseClick(find<QPushButton>("set_button_"), Qt::LeftButton);
    EXPECT_EQ(boxes_.seen().size(), 2u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("out_")->text() == "0"; }, 5000));
    EXPECT_EQ(bench_.chip().register_value(int_register.command()), 180u);
    EXPECT_EQ(messages.count(), 2);
}

// 2450.5 MHz is past what 4/5 takes in: "best" plans it with 8/9, and the schematic says why
// 4/5 cannot run it.
TEST_F(ControlWidgetTest, BestPlanTakesAPrescalerThatWorks)
{
    edit("fref", 100);
    edit("r", 4);
    auto* pre = find<QComboBox>("ctr1_pre_");
    pre->setCurrentIndex(0);
    find<QDoubleSpinBox>("plan_fvco_")->setValue(2450.5);
    ASSERT_TRUE(find<QCheckBox>("plan_best_")->isChecked());
    const QString result = find<QLabel>("plan_result_")->text();
    EXPECT_TRUE(result.contains("PRE 8/9: (<= 4GHz)")) << result.toStdString();
    QTest::mouseClick(find<QPushButton>("plan_apply_"), Qt::LeftButton);
    EXPECT_EQ(pre->currentIndex(), 1);
    EXPECT_EQ(box_value("n"), 98);
    EXPECT_EQ(box_value("frac"), 1);
    EXPECT_EQ(box_value("mod"), 50);
    EXPECT_EQ(exact_plan(), "Fvco = 2450.5 MHz");

    pre->setCurrentIndex(0);
    EXPECT_TRUE(exact_plan().contains(
        "Fvco 2450.5 MHz is above 2000 MHz, the highest the prescaler takes in with PRE 0"))
        << exact_plan().toStdString();
}

// "Set" says what it did: all nine words, or the first failure and how far it got.
TEST_F(ControlWidgetTest, SetSaysWhatItWrote)
{
    give_sound_plan();
    QSignalSpy messages(panel_.get(), &ControlWidget::message);
    auto* set = find<QPushButton>("set_button_");
    QTest::mouseClick(set, Qt::LeftButton);
    bench_.board().inject_fault(korvan::sim::UsbStep::bulk_out, korvan::sim::UsbFault::error, 2);
    QTest::mouseClick(set, Qt::LeftButton);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages[0][0].toString(), "Set: 9 registers written");
    EXPECT_EQ(messages[1][0].toString(), "Set: device_io_failed, 2 of 9 registers written");
    ASSERT_EQ(boxes_.seen().size(), 1u);
    EXPECT_EQ(boxes_.seen()[0].text, "device_io_failed");
}

// After connecting the board holds the chip in power-down, where OUT stays 0 whatever the
// plan: the panel says so beside "Set", and "Power up" clears pwdn.
TEST_F(ControlWidgetTest, PowerDownIsShownBesideSetWithAWayOut)
{
    panel_->show();
    auto* hint = find<QLabel>("power_state_");
    auto* power_up = find<QPushButton>("power_up_");
    ASSERT_TRUE(bench_.chip().power_down());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "Chip in power-down (pwdn)");
    QTest::mouseClick(power_up, Qt::LeftButton);
    EXPECT_FALSE(bench_.chip().power_down());
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(power_up->isVisible());

    // Powered down again from elsewhere, unseen by the panel alone (the window tells it): a
    // failing click leaves the chip where it was, and the hint then says where that is.
    ASSERT_EQ(SimulatedStand::stand().board.set_pwdn(true), 0);
    ASSERT_FALSE(hint->isVisible());
    bench_.board().inject_fault(korvan::sim::UsbStep::bulk_out, korvan::sim::UsbFault::error);
    QTest::mouseClick(power_up, Qt::LeftButton);
    EXPECT_TRUE(bench_.chip().power_down());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(boxes_.seen().size(), 1u);
}

// Polling every 100 ms unless the store says otherwise, and an OUT that looks disabled while
// nothing reads it.
TEST_F(ControlWidgetTest, OutIsGreyedWhileNotPolledAndPollsEvery100msByDefault)
{
    auto* out = find<QLabel>("out_");
    auto* checking = find<QCheckBox>("out_box_");
    EXPECT_EQ(find<QSpinBox>("out_request_ms_")->value(), 100);
    EXPECT_FALSE(out->isEnabled());
    QTest::mouseClick(checking, Qt::LeftButton);
    EXPECT_TRUE(out->isEnabled());
    QTest::mouseClick(checking, Qt::LeftButton);
    EXPECT_FALSE(out->isEnabled());

    // A failure stops the polling, and OUT says it is no reading any more.
    bench_.board().inject_fault(korvan::sim::UsbStep::bulk_out, korvan::sim::UsbFault::error);
    QTest::mouseClick(checking, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !polling(); }, 5000));
    EXPECT_FALSE(out->isEnabled());
}

// Tab walks the schematic as it reads: Fref, R, Fpfd on the top line, then N, FRAC, MOD and
// Fin below.
TEST_F(ControlWidgetTest, TabWalksTheSchematicInReadingOrder)
{
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    auto* view = find<QGraphicsView>("graphicsView");
    scheme<QDoubleSpinBox>("fref")->setFocus();
    const auto focused = [view]() -> QString {
        QGraphicsItem* item = view->scene()->focusItem();
        auto* proxy = item ? qgraphicsitem_cast<QGraphicsProxyWidget*>(item) : nullptr;
        const QWidget* box = proxy ? proxy->widget()->focusWidget() : nullptr;
        // A spin box's own line edit takes the focus it is given.
        while (box && box->objectName().isEmpty())
            box = box->parentWidget();
        return box ? box->objectName() : QString("(none)");
    };
    QStringList walk{focused()};
    for (int step = 0; step < 6; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walk << focused();
    }
    EXPECT_EQ(walk.join(' ').toStdString(), "fref r fpfd n frac mod fvco");
}

} // namespace
