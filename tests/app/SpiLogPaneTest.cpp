#include "SpiExchanges.hpp"

#include "FileSizeLimit.hpp"
#include "ModalBoxes.hpp"

#include "registers/SpiLogModel.hpp"
#include "registers/SpiLogPane.hpp"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include <sys/stat.h>

using korvan::SpiExchange;
using korvan::gui::SpiLog;
using korvan::gui::SpiLogModel;
using korvan::gui::SpiLogPane;

namespace {

// Marks the row of a sent word; LEFT marks the row of the word received in the same exchange.
const QString RIGHT = QStringLiteral("\u2192");
const QString LEFT = QStringLiteral("\u2190");

// A pane with the chip map's names for a few registers; command 11 has no register.
class SpiLogPaneTest : public ::testing::Test {
protected:
    // The capacity counts exchanges, not rows: the table can grow to twice this number.
    explicit SpiLogPaneTest(std::size_t capacity = SpiLog::DEFAULT_CAPACITY)
        : pane_(capacity, nullptr)
    {
        // The keys are the codes from a word's top four bits. Codes missing here, such as 3 and
        // 11, are shown as "cmd 3" and "cmd 11", which the tests use to tell a named register from
        // a bare command.
        pane_.set_register_names({{0, "ref"}, {2, "int"}, {8, "ctr1"}, {10, "ctr2"}, {14, "read"}});
    }

    // Goes straight to the log and does not refresh, so a test decides itself when the rows appear
    // and can split a sequence between two refreshes.
    void record(std::initializer_list<SpiExchange> exchanges)
    {
        for (const SpiExchange& exchange : exchanges)
            pane_.log()->record(exchange);
    }

    // Looks a child up by object name and type, so renaming a widget in the pane breaks the tests
    // here. The check is EXPECT because gtest's ASSERT macros work only in functions returning
    // void; a missing widget is reported by name and null is returned.
    template <class T> T* find(const char* name) const
    {
        T* widget = pane_.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTableView* table() const { return find<QTableView>("table_"); }
    QAbstractItemModel* model() const { return table()->model(); }
    int rows() const { return model()->rowCount(); }
    QString cell(int row, int column) const
    {
        return model()->data(model()->index(row, column)).toString();
    }

    // Direction, register and data of every row.
    std::vector<std::vector<QString>> shown() const
    {
        // The time column is left out because stamps differ from run to run, which would rule out
        // comparison with a fixed list.
        std::vector<std::vector<QString>> out;
        for (int row = 0; row < rows(); ++row)
            out.push_back({cell(row, SpiLogModel::DIRECTION_COLUMN),
                           cell(row, SpiLogModel::REGISTER_COLUMN),
                           cell(row, SpiLogModel::DATA_COLUMN)});
        return out;
    }

    // Decodes as UTF-8 because the saved log contains the two arrows, which lie outside ASCII.
    QString read_file(const QString& path) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        return QString::fromUtf8(file.readAll());
    }

    SpiLogPane pane_;
};

// Room for 50 exchanges, hence 100 rows, so that a short loop overruns the ring and older rows
// have to leave the table.
class SmallSpiLogPaneTest : public SpiLogPaneTest {
protected:
    SmallSpiLogPaneTest() : SpiLogPaneTest(50) {}
};

// hh:mm:ss.zzz of the stamp in local time, worked out apart from the pane.
QString local_time(std::chrono::system_clock::time_point stamp)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(stamp);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // Milliseconds come from the stamp itself since time_t holds whole seconds. The remainder
    // needs no time zone: a count ending in 1234 ms gives 234 in any zone with whole-second
    // offsets.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(stamp.time_since_epoch()).count() %
        1000;
    return QString::asprintf("%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                             static_cast<int>(ms));
}

} // namespace

TEST_F(SpiLogPaneTest, RowsShowDirectionRegisterAndData)
{
    record({write(0x812345, 0x0ABCDE), read(0xE0000A, 0x812345), read(0xB00000, 0xA00FFF),
            write(0x300001, 0x100002)});
    pane_.refresh();
    const std::vector<std::vector<QString>> expected{
        {RIGHT, "ctr1", "12345"},
        {LEFT, "ctr1", "abcde"},
        // A select is a command of its own; what it shifts out belongs to no selection.
        {RIGHT, "read", "a"},
        {LEFT, "read", "12345"},
        // The shift carries the register the select named, not its own command's.
        {RIGHT, "cmd 11", "0"},
        {LEFT, "ctr2", "fff"},
        {RIGHT, "cmd 3", "1"},
        {LEFT, "cmd 3", "2"}};
    EXPECT_EQ(shown(), expected);

    for (int row = 0; row < rows(); ++row)
        EXPECT_EQ(cell(row, SpiLogModel::TIME_COLUMN),
                  local_time(pane_.log()->entry(static_cast<std::uint64_t>(row / 2 + 1))->stamp))
            << row;
}

TEST_F(SpiLogPaneTest, SelectAndShiftAcrossRefreshes)
{
    // The select (data 2, "int") is shown by the first refresh and its shift by the second, so the
    // pane has to remember the last exchange between refreshes. Row 5 is the received half of the
    // third exchange. Its top digit is not part of the data: 0x254321 shows as 54321.
    record({write(0x800001), read(0xE00002)});
    pane_.refresh();
    record({read(0xB00000, 0x254321)});
    pane_.refresh();
    ASSERT_EQ(rows(), 6);
    EXPECT_EQ(cell(5, SpiLogModel::REGISTER_COLUMN), "int");
    EXPECT_EQ(cell(5, SpiLogModel::DATA_COLUMN), "54321");
}

TEST_F(SpiLogPaneTest, NotationAndNamesRerenderTheRows)
{
    record({write(0x80001A, 0x800007)});
    pane_.refresh();
    // Attached after the first refresh, so that the spy sees only changes to rows already in the
    // table.
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    const struct {
        ScaleNotation notation;
        const char* sent;
        const char* received;
    } cases[] = {{BIN, "11010", "111"}, {OCT, "32", "7"}, {DEC, "26", "7"}, {HEX, "1a", "7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notation);
        // The spy accumulates signals; without clearing, the count of 1 below would hold for the
        // first notation only.
        changed.clear();
        pane_.set_notation(c.notation);
        EXPECT_EQ(cell(0, SpiLogModel::DATA_COLUMN), c.sent);
        EXPECT_EQ(cell(1, SpiLogModel::DATA_COLUMN), c.received);
        // The view repaints only what it is told changed.
        ASSERT_EQ(changed.count(), 1);
        // The single signal has to span both rows, from the data column of the top one down to row
        // 1, the last.
        EXPECT_EQ(changed[0][0].toModelIndex().column(), SpiLogModel::DATA_COLUMN);
        EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    }

    changed.clear();
    // The new map renames code 8 in rows already shown, with no refresh() and again with one
    // signal for both.
    pane_.set_register_names({{8, "control 1"}});
    EXPECT_EQ(cell(0, SpiLogModel::REGISTER_COLUMN), "control 1");
    EXPECT_EQ(changed.count(), 1);
}

// Words arrive far faster than the view refreshes: the rows come with the timer, the newest
// the ring holds, and a view left at the bottom follows them.
TEST_F(SmallSpiLogPaneTest, RefreshIsTimedAndBounded)
{
    pane_.resize(400, 300);
    pane_.show();
    for (std::uint32_t k = 0; k < 1000; ++k)
        pane_.log()->record(write(0x800000 | k, k));
    // No event loop has run since the first record, so the timer cannot have fired and the table
    // is still empty.
    EXPECT_EQ(rows(), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return rows() == 100; }, 5000)) << rows();
    // Of 0..999 the ring keeps the last 50, 950..999. Row 0 is the sent half of 950 and row 99 the
    // received half of 999; both halves carry k, so either one identifies the exchange.
    EXPECT_EQ(cell(0, SpiLogModel::DATA_COLUMN), QString::number(950, 16));
    EXPECT_EQ(cell(99, SpiLogModel::DATA_COLUMN), QString::number(999, 16));
    QScrollBar* bar = table()->verticalScrollBar();
    // Without a scroll range, value and maximum would both be 0 and the next check would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled up, the view stays where the reader put it while older rows leave.
    bar->setValue(0);
    for (std::uint32_t k = 1000; k < 1030; ++k)
        pane_.log()->record(write(0x800000 | k, k));
    // The row count stays at 100 throughout, so the wait is for the last row's content. After 30
    // more records the ring holds 980..1029.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return cell(99, SpiLogModel::DATA_COLUMN) == QString::number(1029, 16); }, 5000));
    EXPECT_EQ(rows(), 100);
    EXPECT_EQ(cell(0, SpiLogModel::DATA_COLUMN), QString::number(980, 16));
    EXPECT_EQ(cell(1, SpiLogModel::REGISTER_COLUMN), "ctr1");
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(SpiLogPaneTest, PauseAndClear)
{
    QPushButton* pause = find<QPushButton>("pause_button_");
    record({read(0xE00008)});
    EXPECT_EQ(pause->text(), "Pause");
    pause->click();
    EXPECT_TRUE(pane_.log()->paused());
    EXPECT_EQ(pause->text(), "Resume");
    record({write(0xA00001)});
    pause->click();
    EXPECT_FALSE(pane_.log()->paused());
    EXPECT_EQ(pause->text(), "Pause");
    record({read(0xB00000, 0x800003)});
    pane_.refresh();
    // The select before the pause is not what came just before the shift after it.
    const std::vector<std::vector<QString>> expected{
        {RIGHT, "read", "8"}, {LEFT, "read", "0"}, {RIGHT, "cmd 11", "0"}, {LEFT, "cmd 11", "3"}};
    EXPECT_EQ(shown(), expected);

    find<QPushButton>("clear_button_")->click();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(pane_.log()->size(), 0u);
    record({write(0x000004)});
    pane_.refresh();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(0, SpiLogModel::REGISTER_COLUMN), "ref");
}

TEST_F(SpiLogPaneTest, SavesTheLogAsHexText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    record({write(0x812345, 0x0ABCDE), read(0xE0000A), read(0xB00000, 0xA00FFF)});
    pane_.set_notation(BIN); // the file is hexadecimal whatever the table shows
    const QString path = dir.filePath("spi.txt");
    // Nothing has called refresh(), so the file must cover exchanges that the table has not yet
    // been told about.
    ASSERT_TRUE(pane_.save_log(path));

    const QStringList lines = read_file(path).split('\n');
    // Data is written with a 0x prefix and capital digits, unlike the table's lower case. The
    // final empty string comes from splitting after the last newline.
    const QStringList expected{RIGHT + "\tctr1\t0x12345",
                               LEFT + "\tctr1\t0xABCDE",
                               RIGHT + "\tread\t0xA",
                               LEFT + "\tread\t0x0",
                               RIGHT + "\tcmd 11\t0x0",
                               LEFT + "\tctr2\t0xFFF",
                               ""};
    ASSERT_EQ(lines.size(), expected.size()) << qPrintable(lines.join('|'));
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\t");
    for (int k = 0; k + 1 < lines.size(); ++k) {
        EXPECT_TRUE(time.match(lines[k]).hasMatch()) << qPrintable(lines[k]);
        // Twelve characters of hh:mm:ss.zzz and one tab come before the arrow, so the rest starts
        // at 13.
        EXPECT_EQ(lines[k].mid(13), expected[k]);
    }
}

TEST_F(SpiLogPaneTest, SavesTheWritesAsScript)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A write with read-back to ctr1, a register read, then writes to ctr2 and int.
    record({write(0x812345), write(0x812345, 0x812345), read(0xE00008), read(0xB00000, 0x812345),
            write(0xA00001), write(0x200007)});
    // The pane puts the current time in the header, so the date and time are matched by shape, not
    // value.
    const QString header = "^-- Recorded from the SPI log of the korvan bench, "
                           "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\n"
                           "local s = Stand.new\\(\\)\\n";

    const QString all = dir.filePath("all.lua");
    ASSERT_TRUE(pane_.save_script(all));
    const QString whole = read_file(all);
    EXPECT_TRUE(QRegularExpression(header + "s:write_register\\(8, 0x12345\\)  -- ctr1\\n"
                                            "s:write_register\\(10, 0x1\\)  -- ctr2\\n"
                                            "s:write_register\\(2, 0x7\\)  -- int\\n$")
                    .match(whole)
                    .hasMatch())
        << qPrintable(whole);

    // The shift's received row and the ctr2 write's sent row: only the write counts.
    const QModelIndex from = model()->index(7, 0);
    const QModelIndex to = model()->index(8, SpiLogModel::DATA_COLUMN);
    table()->selectionModel()->select(QItemSelection(from, to), QItemSelectionModel::Select);
    const QString selected = dir.filePath("selected.lua");
    ASSERT_TRUE(pane_.save_script(selected));
    const QString part = read_file(selected);
    EXPECT_TRUE(QRegularExpression(header + "s:write_register\\(10, 0x1\\)  -- ctr2\\n$")
                    .match(part)
                    .hasMatch())
        << qPrintable(part);
}

TEST_F(SpiLogPaneTest, UnwritablePathIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    record({write(0x812345)});
    // A named pipe is no file to replace: it stays one.
    const QString pipe = dir.filePath("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        const char* what;
        bool (SpiLogPane::*save)(const QString&);
    } cases[] = {{"log", &SpiLogPane::save_log}, {"script", &SpiLogPane::save_script}};
    for (const auto& c : cases)
        for (const QString& path : {dir.filePath("missing/spi.txt"), pipe}) {
            SCOPED_TRACE(std::string(c.what) + " to " + path.toStdString());
            ModalBoxes boxes;
            EXPECT_FALSE((pane_.*c.save)(path));
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].title, "Critical error");
            EXPECT_TRUE(boxes.seen()[0].text.contains(path)) << qPrintable(boxes.seen()[0].text);
        }
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
    EXPECT_TRUE(std::filesystem::is_fifo(pipe.toStdString()));
}

// A file that cannot grow (a full disk, here the size limit) is a failure told with the
// system's reason, never a truncated file taken for saved.
TEST_F(SpiLogPaneTest, AWriteThatStopsShortIsReportedWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (std::uint32_t k = 0; k < 200; ++k)
        pane_.log()->record(write(0x800000 | k));
    const struct {
        const char* what;
        bool (SpiLogPane::*save)(const QString&);
    } cases[] = {{"log", &SpiLogPane::save_log}, {"script", &SpiLogPane::save_script}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModalBoxes boxes;
        const QString path = dir.filePath(c.what);
        {
            FileSizeLimit limit(1024);
            EXPECT_FALSE((pane_.*c.save)(path));
        }
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_TRUE(boxes.seen()[0].text.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
            << qPrintable(boxes.seen()[0].text);
    }
}

// The rows are the log's own entries: between refreshes the oldest may have been written over,
// and such a row shows nothing rather than a newer exchange, until the refresh drops it.
TEST(SpiLogModelTest, ARowWhoseSlotWasReusedShowsNothingTillTheRefreshDropsIt)
{
    auto log = std::make_shared<SpiLog>(4); // five slots
    SpiLogModel model(log);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto data = [&model](int row) { return model.text(row, SpiLogModel::DATA_COLUMN, 16); };
    for (std::uint32_t k = 1; k <= 4; ++k)
        log->record(write(0x800000 | k));
    EXPECT_TRUE(model.refresh());
    ASSERT_EQ(model.rowCount(), 8);

    log->record(write(0x800005));
    log->record(write(0x800006));
    EXPECT_EQ(data(0), "");
    EXPECT_EQ(model.text(1, SpiLogModel::TIME_COLUMN, 16), "");
    EXPECT_FALSE(model.entry(0));
    // Out of the log, but its slot not yet reused.
    EXPECT_EQ(data(2), "2");

    EXPECT_TRUE(model.refresh());
    ASSERT_EQ(model.rowCount(), 8);
    EXPECT_EQ(data(0), "3");
    EXPECT_EQ(data(6), "6");
    EXPECT_FALSE(model.refresh());

    // Everything shown goes at once.
    for (std::uint32_t k = 7; k <= 20; ++k)
        log->record(write(0x800000 | k));
    EXPECT_TRUE(model.refresh());
    ASSERT_EQ(model.rowCount(), 8);
    EXPECT_EQ(data(0), QString::number(17, 16));
}
