#include "FileSizeLimit.hpp"
#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "SettingsOnDisk.hpp"
#include "support/SimulatedStand.hpp"
#include "support/TempFolder.hpp"

#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"
#include "registers/SpiLog.hpp"
#include "registers/SpiLogPane.hpp"
#include "widgets/QRegisterField.hpp"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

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

constexpr int REF = 0, CTR1 = 8, CTR2 = 10, READ_SELECT = 12; // indexes in the shipped map
constexpr int WRITE = 1, READ = 2;

// A map of 8-bit registers whose ctr2 has fields of 4, 3 and 1 bits; the others have none, as
// their shipped fields do not fit.
void eight_bit_map(boost::property_tree::ptree& config)
{
    auto& registers = config.get_child("stand.Registers");
    registers.put("<xmlattr>.capacity", 8);
    for (auto& [tag, reg] : registers)
        if (auto other_fields = reg.get_child_optional("fields"))
            other_fields->clear();
    auto& fields = registers.get_child("ctr2.fields");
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
    panel.bit(CTR1, 1)->setText("1");
    EXPECT_EQ(panel.field(CTR1).value(), 2);
    EXPECT_EQ(panel.bits(CTR1), "00000010");
    panel.field(CTR2).setText("a5");
    EXPECT_EQ(panel.bits(CTR2), "10100101");
    EXPECT_TRUE(panel.bench.written_words().empty());

    // A notation switch re-renders the value only.
    panel.widget->change_notation(BIN);
    EXPECT_EQ(panel.field(CTR2).text(), "10100101");
    EXPECT_EQ(panel.bits(CTR1), "00000010");
}

// A cell is edited as a user does, through the table's editor (a cell that takes no edit opens
// none), or set as code would. Either way a bit cell takes a 0 or a 1 only, the names stay, and
// every bit cell shows its bit of the register's value, also after W, Read all and Import.
TEST(DebugWidget, BitCellsTakeABitAndNamesNoEdit)
{
    enum Path { TYPED, SET };
    enum Then { NOTHING, WRITE_IT, READ_ALL, IMPORT };
    constexpr int NAMES = 0, BITS = 1;
    struct CellEdit {
        const char* name;
        Path path;
        qint64 before;
        int row; // NAMES or BITS of ctr2's block
        int column;
        const char* text;
        Then then;
        qint64 after; // also what the chip holds, for Read all and Import
    };
    // ctr2 of eight_bit_map: LOW over columns 4-7, MID over 1-3, TOP over 0; bit b is column
    // 7 - b, the register's name column 11.
    const CellEdit edits[] = {
        {"typed 1", TYPED, 0x00, BITS, 7, "1", NOTHING, 0x01},
        {"typed 0", TYPED, 0xFF, BITS, 0, "0", NOTHING, 0x7F},
        {"typed 7", TYPED, 0x00, BITS, 6, "7", NOTHING, 0x00},
        {"typed x", TYPED, 0x20, BITS, 2, "x", NOTHING, 0x20},
        {"typed 10 keeps one digit", TYPED, 0x00, BITS, 5, "10", NOTHING, 0x04},
        {"typed into a field name", TYPED, 0x5A, NAMES, 4, "renamed", NOTHING, 0x5A},
        {"typed under a field name", TYPED, 0x5A, NAMES, 6, "1", NOTHING, 0x5A},
        {"typed into the register's name", TYPED, 0x5A, NAMES, 11, "renamed", NOTHING, 0x5A},
        {"set 1", SET, 0x00, BITS, 4, "1", NOTHING, 0x08},
        {"set 7", SET, 0x00, BITS, 7, "7", NOTHING, 0x00},
        {"set 2", SET, 0x01, BITS, 7, "2", NOTHING, 0x01},
        {"set x in a clear bit", SET, 0x00, BITS, 2, "x", NOTHING, 0x00},
        {"set x, then W", SET, 0x00, BITS, 2, "x", WRITE_IT, 0x00},
        {"set x, then Read all", SET, 0x00, BITS, 2, "x", READ_ALL, 0x81},
        {"set x, then Import", SET, 0x00, BITS, 2, "x", IMPORT, 0x42},
    };
    DebugPanel panel(eight_bit_map);
    QTableWidget& table = panel.table();
    TempFolder folder;
    for (const CellEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        panel.field(CTR2).set_value(edit.before);
        panel.bench.lab().chip().set_register_value(CTR2, static_cast<unsigned>(edit.after));
        const int row = 2 * CTR2 + edit.row;
        QTableWidgetItem* item = table.item(row, edit.column);
        ASSERT_NE(item, nullptr);
        if (edit.path == TYPED) {
            table.setCurrentCell(row, edit.column);
            table.editItem(item);
            auto* editor =
                qobject_cast<QLineEdit*>(table.indexWidget(table.model()->index(row, edit.column)));
            EXPECT_EQ(editor != nullptr, edit.row == BITS);
            if (editor) {
                editor->selectAll();
                QTest::keyClicks(editor, edit.text);
            }
            // Leaving the cell ends its edit, as a click elsewhere does.
            table.setCurrentCell(0, 0);
        } else {
            item->setText(edit.text);
        }
        if (edit.then == WRITE_IT)
            panel.press(CTR2, WRITE);
        else if (edit.then == READ_ALL)
            panel.widget->read_all();
        else if (edit.then == IMPORT)
            panel.widget->import_words(QString::fromStdString(folder.write(
                "words.txt", QString("0xA%1\n").arg(edit.after, 5, 16, QChar('0')).toStdString())));
        EXPECT_EQ(panel.field(CTR2).value(), edit.after);
        EXPECT_EQ(panel.bits(CTR2).toStdString(),
                  QString("%1").arg(edit.after, 8, 2, QChar('0')).toStdString());
        EXPECT_EQ(table.item(2 * CTR2, 4)->text().toStdString(), "LOW");
        EXPECT_EQ(table.item(2 * CTR2, 6)->text().toStdString(), "");
        EXPECT_EQ(table.item(2 * CTR2, 11)->text().toStdString(), "ctr2");
    }
    EXPECT_TRUE(panel.boxes.seen().empty());
}

TEST(DebugWidget, WriteShowsWhatTheChipGaveBackAndReadShowsItsContent)
{
    // A write to read selects a register: the chip gives back that register's content, not
    // the value written.
    DebugPanel panel;
    panel.bench.lab().chip().set_register_value(2, 0xBCDEF); // int
    panel.field(READ_SELECT).set_value(2);
    panel.press(READ_SELECT, WRITE);
    EXPECT_EQ(panel.bench.written_words(), (std::vector<Word>{{14, 2}, {14, 2}}));
    EXPECT_EQ(panel.field(READ_SELECT).value(), 0xBCDEF);

    panel.bench.board().clear_journal();
    panel.bench.lab().chip().set_register_value(2, 0x1234);
    panel.press(2, READ); // int
    EXPECT_EQ(panel.bench.written_words(), (std::vector<Word>{}));
    EXPECT_EQ(panel.field(2).value(), 0x1234);
    EXPECT_EQ(panel.bits(2).right(16), "0001001000110100");
    EXPECT_TRUE(panel.boxes.seen().empty());

    panel.widget->update_register(13, 0x55); // no register has code 13
    EXPECT_EQ(panel.field(READ_SELECT).value(), 0xBCDEF);
    EXPECT_EQ(panel.field(2).value(), 0x1234);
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
    // Named pipes, which reading the set first would wait on, and no file to replace.
    const QString pipe = folder.filePath("pipe.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    panel.widget->save_register_set(pipe);
    panel.widget->export_words(pipe);
    // An export that stops short (a full disk; a file-size limit stops root too) leaves nothing.
    const QString words = folder.filePath("words.txt");
    {
        FileSizeLimit limit(64);
        panel.widget->export_words(words);
    }
    ASSERT_EQ(panel.boxes.seen().size(), 6u);
    // Each box is titled with the name of the file it is about.
    for (const auto& box : panel.boxes.seen()) {
        EXPECT_FALSE(box.title.isEmpty());
        EXPECT_TRUE(box.text.contains("/" + box.title)) << box.title.toStdString();
    }
    EXPECT_EQ(panel.boxes.seen()[0].title, "missing.ini");
    EXPECT_EQ(panel.boxes.seen()[5].title, "words.txt");
    EXPECT_TRUE(panel.boxes.seen()[0].text.contains("missing.ini"));
    EXPECT_TRUE(panel.boxes.seen()[1].text.contains("no register set"));
    EXPECT_TRUE(panel.boxes.seen()[2].text.contains("Could not save"));
    for (const auto& box : {panel.boxes.seen()[3], panel.boxes.seen()[4]})
        EXPECT_TRUE(box.text.endsWith(pipe + ": it is a named pipe (FIFO), not a regular file."))
            << box.text.toStdString();
    EXPECT_TRUE(std::filesystem::is_fifo(pipe.toStdString()));
    EXPECT_EQ(panel.boxes.seen()[5].text, "Could not export the register set to " + words + ": " +
                                              QString::fromLocal8Bit(std::strerror(EFBIG)) + ".");
    EXPECT_FALSE(QFile::exists(words));
    EXPECT_EQ(panel.field(REF).value(), 4);
}

// A bad line anywhere in a register file names the file, the line and what is wrong, and the
// table keeps every value; a register set's missing keys still read as 0.
TEST(DebugWidget, BadRegisterFilesAreReportedByLineAndChangeNothing)
{
    enum Kind { SET, WORDS };
    struct BadFile {
        const char* name;
        Kind kind;
        std::string text;
        std::string problem; // after "<file>, "
    };
    const std::string set = "[Notes]\nregister2=anything\n\n[DebugWindow]\nregister0=5\n";
    const std::string unchanged = ". The table is unchanged.";
    const BadFile files[] = {
        {"wider than the register", SET, set + "register3=1048576\n",
         "line 6: register3 = \"1048576\" does not fit the register's 20 bits" + unchanged},
        {"beyond 64 bits", SET, set + "register3=99999999999999999999\n",
         "line 6: register3 = \"99999999999999999999\" does not fit the register's 20 bits" +
             unchanged},
        {"a word", SET, set + "register3 = ten\n",
         "line 6: register3 = \"ten\" is not a number" + unchanged},
        {"hexadecimal", SET, set + "register3=0x10\n",
         "line 6: register3 = \"0x10\" is not a number" + unchanged},
        {"empty", SET, set + "register3=\n",
         "line 6: register3 = \"\" is not a number" + unchanged},
        {"negative", SET, set + "register3=-5\n",
         "line 6: register3 = \"-5\" is negative" + unchanged},
        {"a register twice", SET, set + "register1=1\n; again\nregister0=6\n",
         "line 8: register0 appears twice (first on line 5)" + unchanged},
        {"a register twice in words", WORDS, "0x000001  # ref\n0x800002  # ctr1\n0x000003\n",
         "line 3: ref appears twice (first on line 1). Nothing was imported."},
    };
    DebugPanel panel;
    for (int i = 0; i < 13; ++i)
        panel.field(i).set_value(100 + i);
    TempFolder folder;
    std::size_t boxes = 0;
    for (const BadFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = folder.write(std::string(file.name) + ".txt", file.text);
        if (file.kind == SET)
            panel.widget->load_register_set(QString::fromStdString(path));
        else
            panel.widget->import_words(QString::fromStdString(path));
        ASSERT_EQ(panel.boxes.seen().size(), ++boxes);
        EXPECT_EQ(panel.boxes.seen().back().text.toStdString(), path + ", " + file.problem);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(panel.field(i).value(), 100 + i) << i;
    }

    // Written by hand: spaces, comments, other sections and keys that are no register.
    const std::string good = folder.write(
        "good.ini", set + "; by hand\n  register3 =  7 \nregister13=x\nregister03=x\nnote=x\n");
    panel.widget->load_register_set(QString::fromStdString(good));
    EXPECT_EQ(panel.boxes.seen().size(), boxes);
    EXPECT_EQ(panel.field(REF).value(), 5);
    EXPECT_EQ(panel.field(2).value(), 0);
    EXPECT_EQ(panel.field(3).value(), 7);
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

// Besides the close, "Save", "Load" and a timer every few minutes put the values on disk.
TEST(DebugWidget, ValuesReachTheDiskWithoutAClose)
{
    DebugPanel panel;
    TempFolder folder;
    const QString set = QString::fromStdString(folder.path("set.ini"));
    panel.field(CTR2).set_value(801);
    panel.widget->save_register_set(set);
    EXPECT_TRUE(settings_on_disk().contains("register10=801")) << settings_on_disk().toStdString();

    folder.write("set.ini", "[DebugWindow]\nregister10=5\n");
    panel.widget->load_register_set(set);
    EXPECT_TRUE(settings_on_disk().contains("register10=5\n")) << settings_on_disk().toStdString();

    panel.field(CTR2).set_value(291);
    EXPECT_TRUE(autosave_writes(*panel.widget, "register10=291"));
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
        write("big.txt", line.repeated(DebugWidget::MAX_REGISTER_FILE_BYTES / line.size() + 1));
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
