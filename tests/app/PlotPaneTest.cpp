#include "FileSizeLimit.hpp"
#include "ScriptRuns.hpp"

#include "scripts/PlotPane.hpp"
#include "scripts/ScriptWidget.hpp"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <vector>

#include <sys/stat.h>

using korvan::gui::PlotPane;
using korvan::gui::ScriptWidget;

namespace {

// Each line on the chart: its name and how many points it draws.
std::map<QString, int> lines_of(const PlotPane& pane)
{
    std::map<QString, int> lines;
    for (QtCharts::QAbstractSeries* series : pane.chart()->series())
        lines[series->name()] = static_cast<QtCharts::QLineSeries*>(series)->count();
    return lines;
}

QtCharts::QValueAxis* axis(const PlotPane& pane, Qt::Orientation orientation)
{
    return static_cast<QtCharts::QValueAxis*>(pane.chart()->axes(orientation).constFirst());
}

TEST(PlotPaneTest, ScriptPointsReachThePaneAndPlotClearEmptiesIt)
{
    ScriptFolder folder;
    CleanScriptSettings clean;
    ScriptWidget widget;
    auto* pane = widget.findChild<PlotPane*>("plot_");
    ASSERT_NE(pane, nullptr);
    const auto run = [&widget](const QString& path) {
        EXPECT_TRUE(widget.load_file(path));
        QTest::mouseClick(widget.findChild<QPushButton*>("run_button_"), Qt::LeftButton);
        EXPECT_TRUE(wait_for_runs());
    };

    run(folder.write("plot.lua", R"(
for i = 1, 100 do plot("square", i, i * i) end
for i = 1, 50 do plot("line", i, -i) end
)"));
    const std::map<QString, int> both = {{"square", 100}, {"line", 50}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines_of(*pane) == both; })) << lines_of(*pane).size();
    const QtCharts::QValueAxis* x = axis(*pane, Qt::Horizontal);
    const QtCharts::QValueAxis* y = axis(*pane, Qt::Vertical);
    EXPECT_LE(x->min(), 1);
    EXPECT_GE(x->max(), 100);
    EXPECT_LE(y->min(), -50);
    EXPECT_GE(y->max(), 10000);
    // Nice numbers, not a span a hundred times the data's.
    EXPECT_LT(x->max() - x->min(), 200);

    run(folder.write("clear.lua", "plot_clear()\nplot(\"after\", 0, 1)\n"));
    const std::map<QString, int> after = {{"after", 1}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines_of(*pane) == after; }));
    EXPECT_FALSE(widget.findChild<QTextEdit*>("trace_")->toPlainText().contains("Cannot"));
}

TEST(PlotPaneTest, EachSeriesKeepsItsNewestFinitePoints)
{
    PlotPane pane(10, nullptr);
    QVector<QPointF> points;
    for (int i = 0; i < 25; ++i)
        points.append(QPointF(i, 2 * i));
    pane.add_points("a", points);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    pane.add_points("a", {{nan, 1}, {1, inf}, {-inf, 0}});
    pane.add_points("b", {{nan, nan}});
    pane.redraw();

    EXPECT_EQ(lines_of(pane), (std::map<QString, int>{{"a", 10}, {"b", 0}}));
    auto* a = static_cast<QtCharts::QLineSeries*>(pane.chart()->series().constFirst());
    EXPECT_EQ(a->at(0), QPointF(15, 30));
    EXPECT_EQ(a->at(9), QPointF(24, 48));
    // The axes follow what is kept, and a NaN never reaches them.
    EXPECT_LE(axis(pane, Qt::Horizontal)->min(), 15);
    EXPECT_GE(axis(pane, Qt::Horizontal)->max(), 24);
    EXPECT_GT(axis(pane, Qt::Horizontal)->min(), 0);
    EXPECT_FALSE(std::isnan(axis(pane, Qt::Vertical)->max()));

    QTest::mouseClick(pane.findChild<QPushButton*>("clear_button_"), Qt::LeftButton);
    EXPECT_TRUE(lines_of(pane).empty());
}

TEST(PlotPaneTest, ALongSeriesIsDrawnByItsPeaksAndSavedWhole)
{
    constexpr int COUNT = 50000;
    const QPointF high(12345, 1000), low(40000, -1000);
    QVector<QPointF> points;
    for (int i = 0; i < COUNT; ++i)
        points.append(QPointF(i, std::sin(i / 100.0)));
    points[static_cast<int>(high.x())] = high;
    points[static_cast<int>(low.x())] = low;
    PlotPane pane;
    pane.add_points("long", points);
    pane.redraw();

    const QVector<QPointF> drawn =
        static_cast<QtCharts::QLineSeries*>(pane.chart()->series().constFirst())->pointsVector();
    EXPECT_LE(drawn.size(), PlotPane::MAX_DRAWN_POINTS);
    EXPECT_GE(drawn.size(), PlotPane::MAX_DRAWN_POINTS / 2);
    EXPECT_TRUE(drawn.contains(high));
    EXPECT_TRUE(drawn.contains(low));
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end(),
                               [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
    EXPECT_LE(axis(pane, Qt::Vertical)->min(), -1000);
    EXPECT_GE(axis(pane, Qt::Vertical)->max(), 1000);

    ScriptFolder folder;
    ASSERT_TRUE(pane.save_csv(folder.path("long.csv")));
    EXPECT_EQ(ScriptFolder::read(folder.path("long.csv")).count('\n'), COUNT + 1);
}

TEST(PlotPaneTest, CsvHoldsEveryPointExactly)
{
    ScriptFolder folder;
    PlotPane pane;
    const QVector<QPointF> a = {{1, 0.1}, {2, -3e-9}, {1e300, 1.0 / 3}};
    const QString quoted = "b,\"q\"";
    pane.add_points("a", a);
    pane.add_points(quoted, {{0.5, -0.0}});
    pane.add_points("a", {{3, 4}});
    const QString path = folder.path("plot.csv");
    ASSERT_TRUE(pane.save_csv(path));

    const QList<QByteArray> lines = ScriptFolder::read(path).split('\n');
    ASSERT_EQ(lines.size(), 7) << ScriptFolder::read(path).constData();
    EXPECT_EQ(lines[0], "series,x,y");
    EXPECT_TRUE(lines[5].startsWith("\"b,\"\"q\"\"\",")) << lines[5].constData();
    EXPECT_EQ(lines[6], "");
    const QVector<QPointF> expected_a = a + QVector<QPointF>{{3, 4}};
    for (int row = 0; row < expected_a.size(); ++row) {
        const QList<QByteArray> fields = lines[row + 1].split(',');
        ASSERT_EQ(fields.size(), 3) << lines[row + 1].constData();
        EXPECT_EQ(fields[0], "a");
        EXPECT_EQ(fields[1].toDouble(), expected_a[row].x()) << fields[1].constData();
        EXPECT_EQ(fields[2].toDouble(), expected_a[row].y()) << fields[2].constData();
    }
}

// A pane shown on screen, as a PNG is drawn from what it shows.
class ShownPlotPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        pane.resize(480, 360);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }

    ScriptFolder folder;
    PlotPane pane;
};

TEST_F(ShownPlotPane, PngIsTheChartAsShown)
{
    pane.add_points("a", {{0, 0}, {1, 1}});
    const QString path = folder.path("plot.png");
    ASSERT_TRUE(pane.save_png(path));
    const QImage image(path, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), pane.findChild<QtCharts::QChartView*>("chart_view_")->size());
}

// A file that cannot be made says why: a folder that does not exist, a "folder" that is a
// file, a named pipe (no file to replace: it stays a pipe).
TEST(PlotPaneTest, AFailedSaveIsToldAndWritesNothing)
{
    ScriptFolder folder;
    folder.write("file", "not a folder");
    for (const char* pipe : {"pipe.png", "pipe.csv"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path(pipe)).constData(), 0600), 0);
    PlotPane pane;
    pane.add_points("a", {{0, 0}});
    QSignalSpy failed(&pane, &PlotPane::failed);
    const auto system = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    const QString pipe = "it is a named pipe (FIFO), not a regular file";
    const struct {
        const char* name;
        QString reason;
    } cases[] = {{"nowhere/plot.png", system(ENOENT)},
                 {"nowhere/plot.csv", system(ENOENT)},
                 {"file/plot.png", system(ENOTDIR)},
                 {"file/plot.csv", system(ENOTDIR)},
                 {"pipe.png", pipe},
                 {"pipe.csv", pipe}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.path(c.name);
        failed.clear();
        EXPECT_FALSE(path.endsWith("png") ? pane.save_png(path) : pane.save_csv(path));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.front().front().toString(),
                  "Cannot write " + QDir::toNativeSeparators(path) + ": " + c.reason);
    }
    EXPECT_FALSE(QFile::exists(folder.path("nowhere")));
    for (const char* pipe : {"pipe.png", "pipe.csv"})
        EXPECT_TRUE(std::filesystem::is_fifo(folder.path(pipe).toStdString())) << pipe;
}

// A file that cannot grow (a full disk, here the size limit) is a failure told with the
// system's reason, never a truncated file taken for saved: a small file, met when the buffer
// is flushed, and a large one, met while writing.
TEST_F(ShownPlotPane, AWriteThatStopsShortSaysWhy)
{
    QSignalSpy failed(&pane, &PlotPane::failed);
    for (const int points : {300, 5000}) {
        QVector<QPointF> plotted;
        for (int i = 0; i < points; ++i)
            plotted.append(QPointF(i, i % 7));
        pane.clear();
        pane.add_points("a", plotted);
        for (const QString name : {"plot.png", "plot.csv"}) {
            SCOPED_TRACE(qPrintable(QString::number(points) + " points, " + name));
            const QString path = folder.path(name);
            failed.clear();
            {
                FileSizeLimit limit(1024);
                EXPECT_FALSE(name.endsWith("png") ? pane.save_png(path) : pane.save_csv(path));
            }
            EXPECT_FALSE(QFile::exists(path)) << QFileInfo(path).size() << " bytes";
            ASSERT_EQ(failed.size(), 1);
            const QString told = failed.front().front().toString();
            EXPECT_EQ(told, "Cannot write " + QDir::toNativeSeparators(path) + ": " +
                                QString::fromLocal8Bit(std::strerror(EFBIG)))
                << qPrintable(told);
            QFile::remove(path);
        }
    }
}

} // namespace
