#include "ScriptRuns.hpp"

#include "scripts/ScriptController.hpp"
#include "scripts/ScriptOutbox.hpp"
#include "scripts/engine/ScriptEngine.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

using korvan::controller::Script;
using korvan::controller::ScriptOutbox;
using korvan::script::ScriptEngine;

namespace {

// Everything the runner tells the GUI: its notices in order, and the plot as it stands.
class Recorder {
public:
    Recorder()
    {
        Script* runner = &Script::instance();
        const auto note = [this](const QString& text) { notices.append(text); };
        QObject::connect(runner, &Script::print_string, &context_,
                         [note](const QString& text) { note("print:" + text); });
        QObject::connect(runner, &Script::script_error, &context_,
                         [note](const QString& file) { note("error:" + file); });
        QObject::connect(runner, &Script::script_starts, &context_, [note] { note("starts"); });
        QObject::connect(runner, &Script::script_finished, &context_, [note] { note("finished"); });
        QObject::connect(runner, &Script::script_failure, &context_,
                         [note](const QString& message) { note("failure:" + message); });
        QObject::connect(runner, &Script::script_stopped, &context_, [note] { note("stopped"); });
        QObject::connect(runner, &Script::script_exited, &context_,
                         [note](int status) { note("exited:" + QString::number(status)); });
        QObject::connect(runner, &Script::plot_points, &context_,
                         [this](const QString& series, const QVector<QPointF>& points) {
                             plot[series] += points;
                         });
        QObject::connect(runner, &Script::plot_cleared, &context_, [this] { plot.clear(); });
    }

    QStringList notices;
    std::map<QString, QVector<QPointF>> plot;

private:
    QObject context_;
};

// Counts the queued calls that reach an object.
class QueuedCalls : public QObject {
public:
    explicit QueuedCalls(QObject* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

class ScriptControllerTest : public ::testing::Test {
public:
    ~ScriptControllerTest() override
    {
        end_runs();
        runner_.set_memory_limit(ScriptEngine::DEFAULT_MEMORY_LIMIT);
    }

protected:
    Script& runner_ = Script::instance();
    ScriptFolder folder_;
};

TEST_F(ScriptControllerTest, SignalsFollowTheRun)
{
    Recorder recorder;
    runner_.perform(QString());
    EXPECT_FALSE(runner_.is_running());
    runner_.emit_print_signal(nullptr);
    runner_.emit_print_signal("\xc2\xb5V");
    runner_.perform(folder_.write("order.lua", R"(
print("a", 1, nil, true)
plot("gone", 1, 2)
plot_clear()
plot("kept", 3, 4)
plot("kept", 5, 6)
)"));
    ASSERT_TRUE(wait_for_runs());
    EXPECT_EQ(recorder.notices, (QStringList{"print:", QString::fromUtf8("print:\xc2\xb5V"),
                                             "starts", "print:a\t1\tnil\ttrue", "finished"}));
    EXPECT_EQ(recorder.plot, (std::map<QString, QVector<QPointF>>{{"kept", {{3, 4}, {5, 6}}}}));
}

TEST_F(ScriptControllerTest, AFailedRunGivesTheFileThenTheMessage)
{
    Recorder recorder;
    const QString path = folder_.write("broken.lua", "\nlocal = 1\n");
    runner_.perform(path);
    ASSERT_TRUE(wait_for_runs());
    ASSERT_EQ(recorder.notices.size(), 3) << qPrintable(recorder.notices.join('|'));
    EXPECT_EQ(recorder.notices.mid(0, 2), (QStringList{"starts", "error:" + path}));
    EXPECT_TRUE(recorder.notices[2].startsWith("failure:" + path + ":2:"))
        << qPrintable(recorder.notices[2]);
}

TEST_F(ScriptControllerTest, AFloodWaitsAsOneDeliveryAndKeepsTheNewestLines)
{
    constexpr int COUNT = 100000;
    constexpr int KEPT = static_cast<int>(ScriptOutbox::MAX_PENDING_LINES);
    Recorder recorder;
    // A delivery an earlier test left queued would be counted below.
    QCoreApplication::sendPostedEvents(&runner_, QEvent::MetaCall);
    QueuedCalls calls(&runner_);
    runner_.perform(folder_.write("flood.lua", QByteArray("for i = 1, ") +
                                                   QByteArray::number(COUNT) +
                                                   " do print(i) plot(\"s\", i, -i) end\n"));
    // The GUI thread stays busy for the whole run, as it would under a slow redraw.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (runner_.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(runner_.is_running());
    ASSERT_TRUE(QTest::qWaitFor([&recorder] { return recorder.notices.contains("finished"); }));

    EXPECT_EQ(calls.count, 1);
    ASSERT_EQ(recorder.notices.size(), KEPT + 3);
    EXPECT_EQ(recorder.notices[0], "starts");
    EXPECT_EQ(recorder.notices[1], QString("print:[%1 printed lines skipped]").arg(COUNT - KEPT));
    EXPECT_EQ(recorder.notices[2], QString("print:%1").arg(COUNT - KEPT + 1));
    EXPECT_EQ(recorder.notices[KEPT + 1], QString("print:%1").arg(COUNT));
    EXPECT_EQ(recorder.notices[KEPT + 2], "finished");
    const QVector<QPointF>& points = recorder.plot["s"];
    ASSERT_EQ(points.size(), COUNT);
    EXPECT_EQ(points.front(), QPointF(1, -1));
    EXPECT_EQ(points.back(), QPointF(COUNT, -COUNT));
}

TEST_F(ScriptControllerTest, LongLinesReachTheGuiCutWithTheCountLeftOut)
{
    constexpr int KEPT = static_cast<int>(ScriptOutbox::MAX_LINE_CHARACTERS);
    Recorder recorder;
    const QString path =
        folder_.write("long.lua", "print(string.rep('x', 10000000), 'tail') "
                                  "print('short')\nerror(string.rep('y', 5000), 0)\n");
    runner_.perform(path);
    ASSERT_TRUE(wait_for_runs());
    EXPECT_EQ(recorder.notices,
              (QStringList{"starts",
                           "print:" + QString(KEPT, 'x') +
                               QString("[... %1 more characters]").arg(10000000 + 5 - KEPT),
                           "print:short", "error:" + path,
                           "failure:" + QString(KEPT, 'y') +
                               QString("[... %1 more characters]").arg(5000 - KEPT)}));
}

TEST_F(ScriptControllerTest, ExitAndMemoryFailuresReachTheGui)
{
    Recorder recorder;
    runner_.perform(folder_.write("exit.lua", "pcall(os.exit, 7)\nprint('after')\n"));
    ASSERT_TRUE(wait_for_runs());
    EXPECT_EQ(recorder.notices, (QStringList{"starts", "exited:7"}));

    recorder.notices.clear();
    runner_.set_memory_limit(16 << 20);
    EXPECT_EQ(runner_.memory_limit(), std::size_t{16} << 20);
    const QString path = folder_.write(
        "greedy.lua", "local t = {}\nfor i = 1, 100 do\n  t[i] = string.rep('x', 1 << 20)\nend\n");
    runner_.perform(path);
    ASSERT_TRUE(wait_for_runs());
    EXPECT_EQ(recorder.notices, (QStringList{"starts", "error:" + path,
                                             "failure:" + path + ":3: not enough memory"}));
}

// The window's own limit: Scripts/memory_limit as written by hand or by QSettings, else the
// default.
TEST_F(ScriptControllerTest, TheMemoryLimitSettingIsASize)
{
    CleanScriptSettings clean;
    EXPECT_EQ(Script::memory_limit_setting(), ScriptEngine::DEFAULT_MEMORY_LIMIT);
    const std::pair<QVariant, std::size_t> cases[] = {
        {QVariant(1048576), std::size_t{1} << 20},
        {QVariant("64M"), std::size_t{64} << 20},
        {QVariant(" 2G "), std::size_t{2} << 30},
        {QVariant("lots"), ScriptEngine::DEFAULT_MEMORY_LIMIT},
        {QVariant(0), ScriptEngine::DEFAULT_MEMORY_LIMIT},
    };
    for (const auto& [stored, bytes] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        QSettings().setValue(QStringLiteral("Scripts/memory_limit"), stored);
        EXPECT_EQ(Script::memory_limit_setting(), bytes);
    }
}

const char* const AT_EXIT = "KORVAN_SCRIPT_AT_EXIT";

struct AtExit {
    const char* name;
    QByteArray script;
};

// The program ends with a script running: the runner must be ended before the application
// object goes, and nothing it reports may reach a destroyed object.
TEST_F(ScriptControllerTest, EndingTheProgramWithAScriptRunningIsClean)
{
    const AtExit cases[] = {
        {"printing and plotting",
         "local i = 0\nwhile true do i = i + 1 print(i) plot(\"s\", i, i) end\n"},
        {"asleep", "print(\"asleep\")\nStand.csleep(100000)\n"},
        // The bench singleton is then made after the runner's, and would go before it.
        {"calling the bench",
         "local s = Stand.new()\nwhile true do print(s:get_out()) s:set_level(1) end\n"},
    };
    for (const AtExit& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(AT_EXIT, folder_.write("at_exit.lua", c.script));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=ScriptAtExit.LeavesAScriptRunning"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.constData();
    }
}

// What the child does for the test above; skipped when run on its own.
TEST(ScriptAtExit, LeavesAScriptRunning)
{
    const QString script = qEnvironmentVariable(AT_EXIT);
    if (script.isEmpty())
        GTEST_SKIP() << "run by EndingTheProgramWithAScriptRunningIsClean";
    Recorder recorder;
    Script::instance().perform(script);
    // Printed: the run is well under way, and more waits for the GUI as the program ends.
    ASSERT_TRUE(QTest::qWaitFor([&recorder] { return recorder.notices.size() >= 2; }));
    EXPECT_TRUE(Script::instance().is_running());
}

} // namespace
