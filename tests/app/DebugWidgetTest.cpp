#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "support/SimulatedStand.hpp"

#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"
#include "registers/SpiLog.hpp"
#include "registers/SpiLogPane.hpp"
#include "widgets/QRegisterField.hpp"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using korvan::gui::DebugWidget;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using Word = SimulatedStand::Word;

namespace {

using Edit = std::function<void(boost::property_tree::ptree&)>;

// The Debug tab on a connected simulated bench whose configuration edit may change, from an
// empty settings store.
class DebugPanel {
public:
    explicit DebugPanel(const Edit& edit = nullptr) : bench(edit)
    {
        QSettings().remove("DebugWindow");
        open();
    }

    void open()
    {
        widget = std::make_unique<DebugWidget>(new korvan::controller::Debug, *health);
        widget->initialize();
    }

    QTableWidget& table() const { return *widget->findChild<QTableWidget*>("registers_table_"); }
    int capacity() const { return widget->get_capacity(); }

    // Register i of the map: its value field and the text of its bit cell for bit.
    QRegisterField& field(int i) const
    {
        return *qobject_cast<QRegisterField*>(table().cellWidget(2 * i, capacity()));
    }
    QTableWidgetItem* bit(int i, int bit) const
    {
        return table().item(2 * i + 1, capacity() - 1 - bit);
    }
    QString bits(int i) const
    {
        QString text;
        for (int b = capacity() - 1; b >= 0; --b)
            text += bit(i, b)->text();
        return text;
    }
    void press(int i, int column_from_value) const
    {
        qobject_cast<QAbstractButton*>(table().cellWidget(2 * i, capacity() + column_from_value))
            ->click();
    }

    SimulatedStand bench;
    ModalBoxes boxes;
    OwnBenchHealth health;
    std::unique_ptr<DebugWidget> widget;
};

constexpr int REF = 0, CTR1 = 8, CTR2 = 10; // indexes in the shipped map
constexpr int WRITE = 1, READ = 2;

// A map of 8-bit registers whose ctr2 has fields of 4, 3 and 1 bits.
void eight_bit_map(boost::property_tree::ptree& config)
{
    config.put("stand.Registers.<xmlattr>.capacity", 8);
    auto& fields = config.get_child("stand.Registers.ctr2.fields");
    fields.clear();
    for (const auto& [name, length] : {std::pair{"LOW", 4}, {"MID", 3}, {"TOP", 1}}) {
        boost::property_tree::ptree field;
        field.put("<xmlattr>.name", name);
        field.put("<xmlattr>.length", length);
        fields.push_back({"field", field});
    }
}

TEST(DebugWidget, TableHasOneBlockPerRegisterWithItsFieldsOverItsBits)
{
    struct Placement {
        const char* name;
        Edit edit;
        int register_index;
        int column, span;
        const char* field;
    };
    const Placement placements[] = {
        {"shipped ctr2 CPI1", nullptr, CTR2, 17, 3, "CPI1"},
        {"shipped ctr2 CNT", nullptr, CTR2, 0, 12, "CNT"},
        {"shipped ctr1 RST", nullptr, CTR1, 19, 1, "RST"},
        {"8 bits, first field", eight_bit_map, CTR2, 4, 4, "LOW"},
        {"8 bits, second field", eight_bit_map, CTR2, 1, 3, "MID"},
        {"8 bits, third field", eight_bit_map, CTR2, 0, 1, "TOP"},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        DebugPanel panel(p.edit);
        const int k = panel.capacity();
        EXPECT_EQ(panel.widget->num_of_registers(), 13u);
        EXPECT_EQ(panel.widget->num_of_rows(), 26u);
        EXPECT_EQ(panel.widget->num_of_columns(), static_cast<std::size_t>(k + 4));
        const QTableWidget& table = panel.table();
        EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QString::number(k - 1));
        EXPECT_EQ(table.horizontalHeaderItem(k - 1)->text(), "0");
        EXPECT_EQ(table.horizontalHeaderItem(k + 3)->text(), "register");
        const int row = 2 * p.register_index;
        EXPECT_EQ(table.item(row, k + 3)->text(), p.register_index == CTR2 ? "ctr2" : "ctr1");
        const QTableWidgetItem* item = table.item(row, p.column);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), p.field);
        EXPECT_EQ(table.columnSpan(row, p.column), p.span);
        EXPECT_EQ(item->background().color(), QColor(223, 254, 253));
    }
}

TEST(DebugWidget, BitCellsAndValueFollowEachOtherWithoutTouchingTheChip)
{
    DebugPanel panel(eight_bit_map);
    panel.bit(REF, 0)->setText("1");
    EXPECT_EQ(panel.field(REF).value(), 1);
    // A 2 in bit 0 is worth 2: it carries into bit 1.
    panel.bit(CTR1, 0)->setText("2");
    EXPECT_EQ(panel.field(CTR1).value(), 2);
    EXPECT_EQ(panel.bits(CTR1), "00000010");
    // Not a number: counts as 0 and stays.
    panel.bit(CTR1, 5)->setText("x");
    EXPECT_EQ(panel.field(CTR1).value(), 2);
    EXPECT_EQ(panel.bit(CTR1, 5)->text(), "x");
    panel.field(CTR2).setText("a5");
    EXPECT_EQ(panel.bits(CTR2), "10100101");
    EXPECT_TRUE(panel.bench.written_words().empty());

    // A notation switch re-renders the value only.
    panel.widget->change_notation(BIN);
    EXPECT_EQ(panel.field(CTR2).text(), "10100101");
    EXPECT_EQ(panel.bits(CTR1), "00x00010");
}

TEST(DebugWidget, WriteShowsWhatTheChipGaveBackAndReadShowsItsContent)
{
    // 24-bit registers: the field takes a value the chip's 20 data bits cannot hold.
    DebugPanel panel(
        [](boost::property_tree::ptree& c) { c.put("stand.Registers.<xmlattr>.capacity", 24); });
    panel.field(CTR1).set_value(0xABCDEF);
    panel.press(CTR1, WRITE);
    EXPECT_EQ(panel.bench.written_words(), (std::vector<Word>{{8, 0xBCDEF}, {8, 0xBCDEF}}));
    EXPECT_EQ(panel.field(CTR1).value(), 0xBCDEF);

    panel.bench.board().clear_journal();
    panel.bench.lab().chip().set_register_value(2, 0x1234);
    panel.press(2, READ); // int
    EXPECT_EQ(panel.bench.written_words(), (std::vector<Word>{}));
    EXPECT_EQ(panel.field(2).value(), 0x1234);
    EXPECT_EQ(panel.bits(2).right(16), "0001001000110100");
    EXPECT_TRUE(panel.boxes.seen().empty());

    panel.widget->update_register(13, 0x55); // no register has code 13
    EXPECT_EQ(panel.field(CTR1).value(), 0xBCDEF);
}

TEST(DebugWidget, WriteAllAndReadAllWalkTheMapAndStopAtTheFirstFailure)
{
    DebugPanel panel;
    for (int i = 0; i < 13; ++i)
        panel.field(i).set_value(i + 1);
    panel.widget->write_all();
    const std::vector<Word> written = panel.bench.written_words();
    ASSERT_EQ(written.size(), 26u); // each with its read-back
    EXPECT_EQ(written[0], (Word{0, 1}));
    EXPECT_EQ(written[17], (Word{8, 9}));
    EXPECT_EQ(panel.bench.lab().chip().register_value(12), 12u);

    // The third register fails: one box, nothing after it.
    panel.bench.board().clear_journal();
    panel.bench.board().inject_fault(UsbStep::bulk_out, UsbFault::error, 4);
    panel.widget->read_all();
    ASSERT_EQ(panel.boxes.seen().size(), 1u);
    EXPECT_EQ(panel.boxes.seen()[0].text, "device_io_failed");
    EXPECT_EQ(panel.bench.board().journal().size(), 2u * 4 + 1);
}

TEST(DebugWidget, RegisterSetsGoToFilesAndComeBack)
{
    DebugPanel panel;
    QTemporaryDir folder;
    const QString path = folder.filePath("set.ini");
    {
        QSettings other(path, QSettings::IniFormat);
        other.setValue("Notes/who", "bench 3");
        other.setValue("DebugWindow/register3", 99);
    }
    panel.field(REF).set_value(4);
    panel.field(3).set_value(4660);
    panel.widget->save_register_set(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = file.readAll();
    EXPECT_TRUE(text.contains("register3=4660")) << text.toStdString();
    EXPECT_TRUE(text.contains("who=bench 3")) << text.toStdString();

    panel.field(REF).set_value(7);
    panel.field(3).set_value(7);
    panel.widget->load_register_set(path);
    EXPECT_EQ(panel.field(REF).value(), 4);
    EXPECT_EQ(panel.field(3).value(), 4660);
    EXPECT_TRUE(panel.boxes.seen().empty());

    // A section with keys missing reads them as 0.
    const QString partial = folder.filePath("partial.ini");
    QSettings(partial, QSettings::IniFormat).setValue("DebugWindow/register0", 5);
    panel.widget->load_register_set(partial);
    EXPECT_EQ(panel.field(REF).value(), 5);
    EXPECT_EQ(panel.field(3).value(), 0);
}

TEST(DebugWidget, UnreadableOrForeignFilesAreReportedAndChangeNothing)
{
    DebugPanel panel;
    QTemporaryDir folder;
    const QString foreign = folder.filePath("notes.ini");
    QSettings(foreign, QSettings::IniFormat).setValue("Notes/who", "bench 3");
    panel.field(REF).set_value(4);

    panel.widget->load_register_set(folder.filePath("missing.ini"));
    panel.widget->load_register_set(foreign);
    // Beneath a file: no folder can be made there, whoever runs the test.
    panel.widget->save_register_set(foreign + "/set.ini");
    ASSERT_EQ(panel.boxes.seen().size(), 3u);
    for (const auto& box : panel.boxes.seen())
        EXPECT_EQ(box.title, "Critical error");
    EXPECT_TRUE(panel.boxes.seen()[0].text.contains("missing.ini"));
    EXPECT_TRUE(panel.boxes.seen()[1].text.contains("no register set"));
    EXPECT_TRUE(panel.boxes.seen()[2].text.contains("Could not save"));
    EXPECT_EQ(panel.field(REF).value(), 4);
}

TEST(DebugWidget, ValuesAreKeptBetweenRuns)
{
    DebugPanel panel;
    panel.field(CTR2).set_value(0x321);
    panel.widget->close();
    EXPECT_EQ(QSettings().value("DebugWindow/register10").toLongLong(), 0x321);
    panel.open();
    EXPECT_EQ(panel.field(CTR2).value(), 0x321);
    EXPECT_EQ(panel.bits(CTR2).right(12), "001100100001");
}

TEST(DebugWidget, SpiWordsExportAndImport)
{
    DebugPanel panel;
    QTemporaryDir folder;
    const QString path = folder.filePath("words.txt");
    for (int i = 0; i < 13; ++i)
        panel.field(i).set_value(0x10000 + i);
    panel.widget->export_words(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[8], "0x810008  # ctr1");
    file.close();

    for (int i = 0; i < 13; ++i)
        panel.field(i).set_value(0);
    panel.widget->import_words(path);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(panel.field(i).value(), 0x10000 + i) << i;

    // One bad line: reported with its number, nothing imported.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("0x000001  # ref\n0xD00001  # no such register\n");
    file.close();
    panel.widget->import_words(path);
    ASSERT_EQ(panel.boxes.seen().size(), 1u);
    EXPECT_TRUE(panel.boxes.seen()[0].text.contains("line 2"))
        << panel.boxes.seen()[0].text.toStdString();
    EXPECT_EQ(panel.field(REF).value(), 0x10000);
    EXPECT_TRUE(panel.bench.written_words().empty());
}

TEST(DebugWidget, SpiWordsImportIsBoundedAndQuotesABadLineInBrief)
{
    DebugPanel panel;
    QTemporaryDir folder;
    panel.field(REF).set_value(4);
    const auto write = [&folder](const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    // Good words all through, only too many of them.
    const QByteArray line = "0x000001  # ref\n";
    const QString big =
        write("big.txt", line.repeated(DebugWidget::MAX_WORDS_FILE_BYTES / line.size() + 1));
    // Within the limit, but far too long to show.
    const QString wide = write("wide.txt", "0x" + QByteArray(200000, 'A') + "\n");

    panel.widget->import_words(big);
    panel.widget->import_words("/dev/zero");
    panel.widget->import_words(wide);
    std::vector<std::string> told;
    for (const auto& box : panel.boxes.seen())
        told.push_back(box.text.toStdString());
    EXPECT_EQ(told, (std::vector<std::string>{
                        "Could not read " + big.toStdString() + ": it is larger than 256 KiB (" +
                            std::to_string(QFileInfo(big).size()) + " bytes).",
                        "Could not read /dev/zero: it is larger than 256 KiB.",
                        wide.toStdString() + ", line 1: \"0x" + std::string(78, 'A') +
                            "...\" is not an SPI word (0x and six hex digits). Nothing was "
                            "imported."}));
    EXPECT_EQ(panel.field(REF).value(), 4);
}

} // namespace

namespace {

// Every word on the wire reaches the tab's log, whichever thread sent it.
TEST(DebugWidget, SpiLogShowsTheWordsOfEveryThread)
{
    DebugPanel panel;
    std::thread script([] { EXPECT_EQ(SimulatedStand::stand().write_register(8, 0x600), 0); });
    script.join();
    panel.press(REF, READ);
    auto* pane = panel.widget->findChild<korvan::gui::SpiLogPane*>("spi_log_");
    ASSERT_NE(pane, nullptr);
    pane->refresh();
    const QAbstractItemModel* rows = pane->findChild<QTableView*>()->model();
    std::vector<std::pair<QString, QString>> sent;
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->index(row, 1).data().toString() == "→")
            sent.emplace_back(rows->index(row, 2).data().toString(),
                              rows->index(row, 3).data().toString());
    EXPECT_EQ(sent, (std::vector<std::pair<QString, QString>>{
                        {"ctr1", "600"}, {"read", "0"}, {"cmd 11", "0"}}));

    // Stopping the tab stops the feed: the log no longer grows.
    const std::size_t size = pane->log()->size();
    auto log = pane->log();
    panel.widget.reset();
    EXPECT_EQ(SimulatedStand::stand().write_register(8, 0x601), 0);
    EXPECT_EQ(log->size(), size);
}

} // namespace
