#include "common/SettingsSaver.hpp"
#include "widgets/QRegisterField.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace sdk = chip_tools::sdk;

namespace {

const QString GROUP = "SaverTestForm";

template <class Widget> Widget* add(QWidget* parent, const QString& name)
{
    auto* widget = new Widget(parent);
    widget->setObjectName(name);
    return widget;
}

QVariant stored(const QString& key) { return QSettings().value(GROUP + "/" + key); }

void store(const QString& key, const QVariant& value)
{
    QSettings().setValue(GROUP + "/" + key, value);
}

// The warnings the program logs while it lives.
class Warnings {
public:
    Warnings() : previous_(qInstallMessageHandler(&Warnings::keep)) { seen_.clear(); }
    ~Warnings() { qInstallMessageHandler(previous_); }

    const QStringList& seen() const { return seen_; }

private:
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            seen_.push_back(text);
    }

    inline static QStringList seen_;
    QtMessageHandler previous_;
};

// A panel like the control form: widgets of every stored type, one line edit and one check box
// nested a level down so the walk has to reach below the direct children.
class SettingsSaverTest : public ::testing::Test {
protected:
    SettingsSaverTest()
    {
        QSettings().remove(GROUP);
        panel_.setObjectName(GROUP);
        auto* box = add<QGroupBox>(&panel_, "box");
        line_ = add<QLineEdit>(&panel_, "line");
        nested_line_ = add<QLineEdit>(box, "nested_line");
        field_ = add<QRegisterField>(&panel_, "field");
        check_ = add<QCheckBox>(&panel_, "check");
        nested_check_ = add<QCheckBox>(box, "nested_check");
        combo_ = add<QComboBox>(&panel_, "combo");
        combo_->addItems({"zero", "one", "two"});
        spin_ = add<QSpinBox>(&panel_, "spin");
        spin_->setRange(-100, 100);
        double_spin_ = add<QDoubleSpinBox>(&panel_, "double_spin");
        double_spin_->setRange(-100.0, 100.0);
    }

    void save_all()
    {
        QSettings settings;
        sdk::save_widgets(settings, panel_);
    }

    void save_line_edits()
    {
        QSettings settings;
        sdk::QLineEditSaver::save_all(settings, panel_);
    }

    void load_all()
    {
        sdk::QLineEditSaver::load_all(panel_);
        sdk::QButtonSaver::load_all(panel_);
        sdk::QComboBoxSaver::load_all(panel_);
        sdk::QSpinBoxSaver::load_all(panel_);
        sdk::QDoubleSpinBoxSaver::load_all(panel_);
    }

    QWidget panel_;
    QLineEdit* line_;
    QLineEdit* nested_line_;
    QRegisterField* field_;
    QCheckBox* check_;
    QCheckBox* nested_check_;
    QComboBox* combo_;
    QSpinBox* spin_;
    QDoubleSpinBox* double_spin_;
};

} // namespace

TEST_F(SettingsSaverTest, RoundTripRestoresEveryWidgetType)
{
    line_->setText("alpha");
    nested_line_->setText("beta");
    field_->set_value(0x2a);
    check_->setChecked(false);
    nested_check_->setChecked(true);
    combo_->setCurrentIndex(2);
    spin_->setValue(-17);
    double_spin_->setValue(3.25);
    save_all();

    EXPECT_EQ(stored("line").toString(), "alpha");
    EXPECT_EQ(stored("nested_line").toString(), "beta");
    EXPECT_EQ(stored("field").toString(), "2a");

    line_->setText("changed");
    nested_line_->clear();
    field_->set_value(1);
    check_->setChecked(true);
    nested_check_->setChecked(false);
    combo_->setCurrentIndex(0);
    spin_->setValue(5);
    double_spin_->setValue(-1.5);
    load_all();

    EXPECT_EQ(line_->text(), "alpha");
    EXPECT_EQ(nested_line_->text(), "beta");
    EXPECT_EQ(field_->value(), 0x2a);
    EXPECT_FALSE(check_->isChecked());
    EXPECT_TRUE(nested_check_->isChecked());
    EXPECT_EQ(combo_->currentIndex(), 2);
    EXPECT_EQ(spin_->value(), -17);
    EXPECT_DOUBLE_EQ(double_spin_->value(), 3.25);
}

TEST_F(SettingsSaverTest, MissingKeysGiveTheDefaults)
{
    line_->setText("alpha");
    field_->set_value(0x2a);
    check_->setChecked(false);
    nested_check_->setChecked(false);
    combo_->setCurrentIndex(2);
    spin_->setValue(-17);
    double_spin_->setValue(3.25);
    load_all();

    EXPECT_EQ(line_->text(), "");
    EXPECT_EQ(field_->value(), 0);
    EXPECT_EQ(field_->text(), "0");
    EXPECT_TRUE(check_->isChecked());
    EXPECT_TRUE(nested_check_->isChecked());
    EXPECT_EQ(combo_->currentIndex(), 1);
    EXPECT_EQ(spin_->value(), 0);
    EXPECT_DOUBLE_EQ(double_spin_->value(), 0.0);
}

TEST_F(SettingsSaverTest, ForeignValuesConvertByTheStoresRules)
{
    {
        QSettings settings;
        settings.beginGroup(GROUP);
        settings.setValue("spin", "not a number");
        settings.setValue("double_spin", "2.5");
        settings.setValue("combo", "2");
    }
    load_all();
    EXPECT_EQ(spin_->value(), 0);
    EXPECT_DOUBLE_EQ(double_spin_->value(), 2.5);
    EXPECT_EQ(combo_->currentIndex(), 2);
}

TEST_F(SettingsSaverTest, RegisterFieldIsStoredAsTextAndParsedInItsNotation)
{
    field_->set_value(16);
    save_line_edits();
    ASSERT_EQ(stored("field").toString(), "10");

    field_->set_notation(DEC);
    sdk::QLineEditSaver::load_all(panel_);
    EXPECT_EQ(field_->value(), 10);
}

TEST_F(SettingsSaverTest, NamesakesShareOneKeyLastInTheWalkWinning)
{
    // Created after the group box, so it comes after nested_line in the depth-first walk.
    auto* twin = add<QLineEdit>(&panel_, "nested_line");
    nested_line_->setText("inner");
    twin->setText("outer");
    save_line_edits();
    EXPECT_EQ(stored("nested_line").toString(), "outer");

    nested_line_->clear();
    twin->clear();
    sdk::QLineEditSaver::load_all(panel_);
    EXPECT_EQ(nested_line_->text(), "outer");
    EXPECT_EQ(twin->text(), "outer");
}

TEST_F(SettingsSaverTest, SpinBoxEditorsShareOneKeyAndTheSpinPassSettlesThem)
{
    auto* second = add<QSpinBox>(&panel_, "second_spin");
    spin_->setValue(12);
    second->setValue(34);
    save_all();

    const QString editor = second->findChild<QLineEdit*>()->objectName();
    ASSERT_FALSE(editor.isEmpty());
    EXPECT_EQ(editor, spin_->findChild<QLineEdit*>()->objectName());
    EXPECT_EQ(double_spin_->findChild<QLineEdit*>()->objectName(), editor);
    // The double spin box was created before the second spin box, so the latter's editor wins.
    EXPECT_EQ(stored(editor).toString(), "34");

    spin_->setValue(1);
    second->setValue(2);
    double_spin_->setValue(3.0);
    sdk::QLineEditSaver::load_all(panel_);
    EXPECT_EQ(spin_->findChild<QLineEdit*>()->text(), "34");
    EXPECT_EQ(double_spin_->findChild<QLineEdit*>()->text(), "34");

    sdk::QSpinBoxSaver::load_all(panel_);
    sdk::QDoubleSpinBoxSaver::load_all(panel_);
    EXPECT_EQ(spin_->value(), 12);
    EXPECT_EQ(second->value(), 34);
    EXPECT_EQ(spin_->text(), "12");
    EXPECT_DOUBLE_EQ(double_spin_->value(), 0.0);
}

TEST_F(SettingsSaverTest, LoadReachesTheWidgetsUsualChangeSignals)
{
    {
        QSettings settings;
        settings.beginGroup(GROUP);
        settings.setValue("line", "alpha");
        settings.setValue("field", "ff");
        settings.setValue("check", false);
        settings.setValue("combo", 2);
        settings.setValue("spin", 9);
        settings.setValue("double_spin", 0.5);
    }
    check_->setChecked(true);
    QSignalSpy line_spy(line_, &QLineEdit::textChanged);
    QSignalSpy field_spy(field_, &QRegisterField::value_changed);
    QSignalSpy check_spy(check_, &QCheckBox::toggled);
    QSignalSpy combo_spy(combo_, qOverload<int>(&QComboBox::currentIndexChanged));
    QSignalSpy spin_spy(spin_, qOverload<int>(&QSpinBox::valueChanged));
    QSignalSpy double_spy(double_spin_, qOverload<double>(&QDoubleSpinBox::valueChanged));
    load_all();

    ASSERT_EQ(line_spy.count(), 1);
    EXPECT_EQ(line_spy.at(0).at(0).toString(), "alpha");
    ASSERT_FALSE(field_spy.isEmpty());
    EXPECT_EQ(field_spy.last().at(0).toLongLong(), 255);
    ASSERT_EQ(check_spy.count(), 1);
    EXPECT_FALSE(check_spy.at(0).at(0).toBool());
    ASSERT_EQ(combo_spy.count(), 1);
    EXPECT_EQ(combo_spy.at(0).at(0).toInt(), 2);
    ASSERT_EQ(spin_spy.count(), 1);
    EXPECT_EQ(spin_spy.at(0).at(0).toInt(), 9);
    ASSERT_EQ(double_spy.count(), 1);
    EXPECT_DOUBLE_EQ(double_spy.at(0).at(0).toDouble(), 0.5);
}

TEST_F(SettingsSaverTest, IndexOutsideTheListGivesTheDefaultItemAndSaysSo)
{
    const struct {
        const char* name;
        int stored;
        int shown;
    } cases[] = {
        {"past the end", 3, 1},
        {"far past the end", 999, 1},
        {"negative", -7, 1},
        {"the last item", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store("combo", c.stored);
        combo_->setCurrentIndex(0);
        const Warnings warnings;
        sdk::QComboBoxSaver::load_all(panel_);
        EXPECT_EQ(combo_->currentIndex(), c.shown);
        if (c.shown == c.stored) {
            EXPECT_TRUE(warnings.seen().isEmpty()) << warnings.seen().join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(warnings.seen().size(), 1);
        const QString& warning = warnings.seen()[0];
        EXPECT_TRUE(warning.contains(GROUP + "/combo") &&
                    warning.contains(QString::number(c.stored)))
            << warning.toStdString();
    }

    // A list of one item has no second one to fall back to.
    auto* single = add<QComboBox>(&panel_, "single");
    single->addItem("only");
    store("single", 1);
    sdk::QComboBoxSaver::load_all(panel_);
    EXPECT_EQ(single->currentIndex(), 0);
}

TEST_F(SettingsSaverTest, NumbersOutsideTheRangeAreClampedByTheBox)
{
    for (const double bound : {100.0, -100.0}) {
        store("spin", static_cast<int>(bound * 5));
        store("double_spin", bound * 1e7);
        sdk::QSpinBoxSaver::load_all(panel_);
        sdk::QDoubleSpinBoxSaver::load_all(panel_);
        EXPECT_EQ(spin_->value(), static_cast<int>(bound));
        EXPECT_DOUBLE_EQ(double_spin_->value(), bound);
    }
}
