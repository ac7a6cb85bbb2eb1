#include "FileDialogs.hpp"
#include "FileSizeLimit.hpp"
#include "ModalBoxes.hpp"
#include "ScriptRuns.hpp"
#include "support/SimulatedStand.hpp"

#include "scripts/PlotPane.hpp"
#include "scripts/ScriptController.hpp"
#include "scripts/ScriptWidget.hpp"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

using korvan::controller::Script;
using korvan::gui::ScriptWidget;

namespace {

const QString SEPARATOR = QStringLiteral("--------------------------------");

// The Scripts tab, with script files in a folder of its own.
class ScriptWidgetTest : public ::testing::Test {
public:
    ~ScriptWidgetTest() override { end_runs(); }

protected:
    template <class T> T* find(const char* name) const
    {
        T* widget = widget_.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTextEdit* editor() const { return find<QTextEdit>("listing_"); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QStringList trace() const { return find<QTextEdit>("trace_")->toPlainText().split('\n'); }
    // The trace from the latest separator on.
    QStringList last_run() const
    {
        const QStringList lines = trace();
        return lines.mid(lines.lastIndexOf(SEPARATOR));
    }

    // Clicks Run and waits for what the run reported to reach the trace.
    QStringList run()
    {
        QTest::mouseClick(button("run_button_"), Qt::LeftButton);
        EXPECT_TRUE(wait_for_runs());
        return last_run();
    }

    // Shows the tab as the active window, for its keys to reach it.
    void activate()
    {
        widget_.show();
        widget_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget_));
    }

    ScriptFolder folder_;
    ModalBoxes boxes_;
    CleanScriptSettings settings_;
    ScriptWidget widget_;
};

struct RoundTrip {
    const char* name;
    QByteArray stored;
    QString shown;
    QByteArray saved;
};

TEST_F(ScriptWidgetTest, ScriptsAreLoadedAndSavedAsPlainText)
{
    const RoundTrip cases[] = {
        {"markup is text", "-- <b>sweep</b>\nprint(\"a < b &amp; c\")\n",
         "-- <b>sweep</b>\nprint(\"a < b &amp; c\")",
         "-- <b>sweep</b>\nprint(\"a < b &amp; c\")\n"},
        {"UTF-8", "-- 2,4 \xd0\x93\xd0\x93\xd1\x86 \xc2\xb1 1 \xc2\xb5s\n",
         QString::fromUtf8("-- 2,4 \xd0\x93\xd0\x93\xd1\x86 \xc2\xb1 1 \xc2\xb5s"),
         "-- 2,4 \xd0\x93\xd0\x93\xd1\x86 \xc2\xb1 1 \xc2\xb5s\n"},
        {"an empty last line stays", "x = 1\n\n", "x = 1\n", "x = 1\n\n"},
        {"the last line gets its newline", "x = 1", "x = 1", "x = 1\n"},
        {"an empty file", "", "", "\n"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder_.write("round.lua", c.stored);
        ASSERT_TRUE(widget_.load_file(path));
        EXPECT_EQ(editor()->toPlainText(), c.shown);
        EXPECT_FALSE(editor()->document()->isModified());
        ASSERT_TRUE(widget_.save_file(path));
        EXPECT_EQ(ScriptFolder::read(path), c.saved);
    }
    EXPECT_EQ(trace(), QStringList{""}) << "nothing to report";
}

TEST_F(ScriptWidgetTest, SaveLeavesExactlyTheEditorTextAndOneNewline)
{
    const QString longer = folder_.write("longer.lua", QByteArray(1000, '-') + "\nprint(2)\n");
    ASSERT_TRUE(widget_.load_file(longer));
    editor()->setPlainText("print(1)");
    widget_.save();
    EXPECT_EQ(ScriptFolder::read(longer), "print(1)\n");

    // Saving under a name of its own replaces what was there.
    const QString other = folder_.write("other.lua", QByteArray(500, 'x'));
    editor()->setPlainText("print(3)");
    ASSERT_TRUE(widget_.save_file(other));
    EXPECT_EQ(ScriptFolder::read(other), "print(3)\n");
    EXPECT_EQ(ScriptFolder::read(longer), "print(1)\n");
}

struct FileFailure {
    const char* name;
    bool load; // else save
    QString path;
    QString reason;
};

TEST_F(ScriptWidgetTest, FilesThatCannotBeUsedAreToldAndChangeNothing)
{
    QDir(folder_.path("")).mkdir("folder");
    const QString pipe = folder_.path("pipe.lua");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const FileFailure cases[] = {
        {"load a missing file", true, folder_.path("missing.lua"), "No such file or directory"},
        {"load a folder", true, folder_.path("folder"), "directory"},
        {"save into a missing folder", false, folder_.path("nowhere/new.lua"),
         "No such file or directory"},
        // Neither replaced by a file nor opened, which would block.
        {"save over a named pipe", false, pipe, "it is a named pipe (FIFO), not a regular file"},
    };
    for (const FileFailure& c : cases) {
        SCOPED_TRACE(c.name);
        editor()->setPlainText("print(1)");
        EXPECT_FALSE(c.load ? widget_.load_file(c.path) : widget_.save_file(c.path));
        const QString told = trace().constLast();
        EXPECT_TRUE(told.startsWith((c.load ? "Cannot open " : "Cannot write ") +
                                    QDir::toNativeSeparators(c.path) + ": "))
            << qPrintable(told);
        EXPECT_TRUE(told.contains(c.reason)) << qPrintable(told);
        EXPECT_EQ(editor()->toPlainText(), "print(1)");
    }
    EXPECT_FALSE(QFile::exists(folder_.path("missing.lua")));
    EXPECT_FALSE(QFile::exists(folder_.path("nowhere")));
    EXPECT_TRUE(std::filesystem::is_fifo(pipe.toStdString()));
    EXPECT_TRUE(boxes_.seen().empty());
}

// A link of the user's own to a file of the user's is saved through: the file takes the text
// and the link stays a link.
TEST_F(ScriptWidgetTest, SavingThroughOwnLinkWritesItsFileAndKeepsTheLink)
{
    const QString file = folder_.write("kept.lua", "print(1)\n");
    const QString link = folder_.path("sweep.lua");
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(widget_.load_file(link));
    editor()->setPlainText("print(2)");
    ASSERT_TRUE(widget_.save_file(link));
    EXPECT_EQ(ScriptFolder::read(file), "print(2)\n");
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), file);
}

TEST_F(ScriptWidgetTest, AScriptPastTheLimitIsRefusedUnread)
{
    const QString big = folder_.path("big.lua");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse: the size is there, the disk is not used.
        ASSERT_TRUE(file.resize(ScriptWidget::MAX_SCRIPT_BYTES + 1));
    }
    const std::pair<QString, QString> cases[] = {
        {big,
         QString("it is larger than 16 MiB (%1 bytes)").arg(ScriptWidget::MAX_SCRIPT_BYTES + 1)},
        // No size reported, and no end.
        {"/dev/zero", "it is larger than 16 MiB"},
    };
    editor()->setPlainText("print(1)");
    for (const auto& [path, problem] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(widget_.load_file(path));
        EXPECT_EQ(trace().constLast(),
                  "Cannot open " + QDir::toNativeSeparators(path) + ": " + problem);
        EXPECT_EQ(editor()->toPlainText(), "print(1)");
    }
}

// A save that stops short (a full disk; here a file-size limit, which stops root too) says why
// and leaves the stored script whole, which Run still runs.
TEST_F(ScriptWidgetTest, AFileThatCannotBeWrittenLoadsRunsAndSurvivesASave)
{
    const QByteArray stored = "print(\"stored\")\n";
    const QString path = folder_.write("stored.lua", stored);
    ASSERT_TRUE(widget_.load_file(path));
    EXPECT_EQ(editor()->toPlainText(), "print(\"stored\")");

    editor()->append("-- edited " + QString(4096, '-'));
    {
        FileSizeLimit limit(1024);
        EXPECT_FALSE(widget_.save_file(path));
    }
    EXPECT_EQ(trace().constLast(), "Cannot write " + QDir::toNativeSeparators(path) + ": " +
                                       QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(ScriptFolder::read(path), stored);
    EXPECT_TRUE(editor()->toPlainText().contains("-- edited"));
    EXPECT_EQ(run(), (QStringList{SEPARATOR,
                                  "The editor has unsaved changes; running " +
                                      QDir::toNativeSeparators(path) + " as stored",
                                  "Script starts", "stored", "Script finished"}));
}

TEST_F(ScriptWidgetTest, CloseEmptiesTheEditorOnlyWithAFileOpen)
{
    editor()->setPlainText("typed");
    widget_.close();
    EXPECT_EQ(editor()->toPlainText(), "typed");

    ASSERT_TRUE(widget_.load_file(folder_.write("a.lua", "print(1)\n")));
    widget_.close();
    EXPECT_EQ(editor()->toPlainText(), "");
    editor()->setPlainText("typed");
    widget_.close();
    EXPECT_EQ(editor()->toPlainText(), "typed") << "the file is already closed";
}

TEST_F(ScriptWidgetTest, ARunShowsItsStartEveryPrintedLineAndItsEnd)
{
    ASSERT_TRUE(widget_.load_file(
        folder_.write("ok.lua", "print(\"first\", 2)\nprint(\"<b>x</b> & y\")\nprint()\n")));
    EXPECT_FALSE(button("stop_button_")->isEnabled());
    EXPECT_EQ(run(), (QStringList{SEPARATOR, "Script starts", "first\t2", "<b>x</b> & y", "",
                                  "Script finished"}));
    EXPECT_TRUE(button("run_button_")->isEnabled());
    EXPECT_FALSE(button("stop_button_")->isEnabled());

    // The interpreter is kept between runs, and so are the globals a script leaves.
    ASSERT_TRUE(widget_.load_file(folder_.write("set.lua", "shared = 42\n")));
    run();
    ASSERT_TRUE(widget_.load_file(folder_.write("get.lua", "print(shared)\n")));
    EXPECT_EQ(run(), (QStringList{SEPARATOR, "Script starts", "42", "Script finished"}));
}

struct Failure {
    const char* name;
    QByteArray script;
    QString where; // file:line of the message
};

TEST_F(ScriptWidgetTest, AFailedRunNamesTheFileThenTheInterpreterMessage)
{
    const Failure cases[] = {
        {"syntax error", "print(1)\nx = = 1\n", "syntax.lua:2:"},
        {"error raised", "print(1)\n\nerror(\"boom\")\n", "syntax.lua:3: boom"},
        {"bench function without a bench object", "local ok = Stand.vid_pid()\n", "syntax.lua:1:"},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder_.write("syntax.lua", c.script);
        ASSERT_TRUE(widget_.load_file(path));
        const QStringList lines = run();
        ASSERT_GE(lines.size(), 4) << qPrintable(lines.join('|'));
        EXPECT_EQ(lines[1], "Script starts");
        EXPECT_EQ(lines[lines.size() - 2], "Couldn't run " + path);
        EXPECT_TRUE(lines.constLast().contains(c.where)) << qPrintable(lines.constLast());
        EXPECT_TRUE(button("run_button_")->isEnabled());
    }
}

TEST_F(ScriptWidgetTest, StopEndsARunThatWouldNotEnd)
{
    const QString other = folder_.write("other.lua", "print(\"other\")\n");
    for (const char* script : {"print(\"under way\")\nwhile true do end\n",
                               "print(\"under way\")\nStand.csleep(100000)\n"}) {
        SCOPED_TRACE(script);
        ASSERT_TRUE(widget_.load_file(folder_.write("endless.lua", script)));
        QTest::mouseClick(button("run_button_"), Qt::LeftButton);
        // Printed lines show while the run goes on.
        ASSERT_TRUE(QTest::qWaitFor([this] { return trace().constLast() == "under way"; }));
        EXPECT_TRUE(button("stop_button_")->isEnabled());
        EXPECT_FALSE(button("run_button_")->isEnabled());

        // A second run is refused while one is under way.
        Script::instance().perform(other);
        QTest::mouseClick(button("stop_button_"), Qt::LeftButton);
        ASSERT_TRUE(wait_for_runs());
        EXPECT_EQ(last_run(),
                  (QStringList{SEPARATOR, "Script starts", "under way", "Script stopped"}));
        EXPECT_TRUE(button("run_button_")->isEnabled());
        EXPECT_FALSE(button("stop_button_")->isEnabled());
    }
}

TEST_F(ScriptWidgetTest, RunRunsTheStoredFileAndSaysWhenTheEditorDiffers)
{
    const QString path = folder_.write("stored.lua", "print(\"stored\")\n");
    ASSERT_TRUE(widget_.load_file(path));
    editor()->selectAll();
    QTest::keyClicks(editor(), "print(\"edited\")");
    EXPECT_EQ(run(), (QStringList{SEPARATOR,
                                  "The editor has unsaved changes; running " +
                                      QDir::toNativeSeparators(path) + " as stored",
                                  "Script starts", "stored", "Script finished"}));

    widget_.save();
    EXPECT_EQ(run(), (QStringList{SEPARATOR, "Script starts", "edited", "Script finished"}));
}

TEST_F(ScriptWidgetTest, RunWithAnEmptyEditorAsksForTheFileToRun)
{
    const QString path = folder_.write("picked.lua", "print(\"picked\")\n");
    FileDialogs dialogs(path);
    EXPECT_EQ(run(), (QStringList{SEPARATOR, "Script starts", "picked", "Script finished"}));
    EXPECT_EQ(dialogs.shown(), 1);
    EXPECT_EQ(editor()->toPlainText(), "print(\"picked\")");
}

TEST_F(ScriptWidgetTest, RunWithNewTextAndACancelledSaveRunsTheLastFile)
{
    const QString path = folder_.write("last.lua", "print(\"last\")\n");
    ASSERT_TRUE(widget_.load_file(path));
    widget_.close();
    QTest::keyClicks(editor(), "print(\"typed\")");
    {
        FileDialogs cancel(QString{});
        EXPECT_EQ(run(), (QStringList{SEPARATOR,
                                      "The editor has unsaved changes; running " +
                                          QDir::toNativeSeparators(path) + " as stored",
                                      "Script starts", "last", "Script finished"}));
        EXPECT_EQ(cancel.shown(), 1);
    }

    // With a name given, the typed text is saved under it and run.
    const QString typed = folder_.path("typed.lua");
    FileDialogs save_as(typed);
    EXPECT_EQ(run(), (QStringList{SEPARATOR, "Script starts", "typed", "Script finished"}));
    EXPECT_EQ(save_as.shown(), 1);
    EXPECT_EQ(ScriptFolder::read(typed), "print(\"typed\")\n");
}

TEST_F(ScriptWidgetTest, ScriptsDriveTheBench)
{
    SimulatedStand bench;
    ASSERT_TRUE(widget_.load_file(folder_.write("bench.lua", R"(
local s = Stand.new()
local ok = s:write_ctr1(0x600)
print(tostring(ok))
)")));
    EXPECT_EQ(run(), (QStringList{SEPARATOR, "Script starts", "true", "Script finished"}));
    EXPECT_EQ(bench.written_words(), (std::vector<SimulatedStand::Word>{{0x8, 0x600}}));
}

TEST_F(ScriptWidgetTest, TheTraceKeepsTheNewestLines)
{
    ASSERT_TRUE(widget_.load_file(folder_.write("many.lua", "for i = 1, 30000 do print(i) end\n")));
    QTest::mouseClick(button("run_button_"), Qt::LeftButton);
    ASSERT_TRUE(wait_for_runs());
    const QStringList lines = trace();
    EXPECT_LE(lines.size(), ScriptWidget::TRACE_LINES);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"30000", "Script finished"}));
}

} // namespace

// os.exit ends the script, not the program; the next run goes on as usual.
TEST_F(ScriptWidgetTest, OsExitEndsTheScriptOnly)
{
    ASSERT_TRUE(widget_.load_file(
        folder_.write("exit.lua", "print(\"before\")\nos.exit(5)\nprint(\"after\")\n")));
    EXPECT_EQ(run(),
              (QStringList{SEPARATOR, "Script starts", "before", "Script ended by os.exit(5)"}));
    EXPECT_TRUE(button("run_button_")->isEnabled());
    EXPECT_FALSE(button("stop_button_")->isEnabled());

    ASSERT_TRUE(widget_.load_file(folder_.write("next.lua", "print(\"next\")\n")));
    EXPECT_EQ(run(), (QStringList{SEPARATOR, "Script starts", "next", "Script finished"}));
}

TEST_F(ScriptWidgetTest, TheTitleNamesTheFileAndMarksUnsavedEdits)
{
    QSignalSpy titles(&widget_, &ScriptWidget::title_changed);
    EXPECT_EQ(widget_.title(), "Scripts");
    const QString path = folder_.write("sweep.lua", "print(1)\n");
    ASSERT_TRUE(widget_.load_file(path));
    EXPECT_EQ(widget_.title(), "Scripts - sweep.lua");
    QTest::keyClicks(editor(), "-- ");
    EXPECT_EQ(widget_.title(), "Scripts - sweep.lua*");
    widget_.save();
    EXPECT_EQ(widget_.title(), "Scripts - sweep.lua");
    widget_.close();
    EXPECT_EQ(widget_.title(), "Scripts");
    QTest::keyClicks(editor(), "x");
    EXPECT_EQ(widget_.title(), "Scripts*");

    QStringList told;
    for (const QList<QVariant>& signal : qAsConst(titles))
        told.append(signal.at(0).toString());
    EXPECT_EQ(told.join('|'), "Scripts - sweep.lua|Scripts - sweep.lua*|Scripts - sweep.lua|"
                              "Scripts|Scripts*");
}

TEST_F(ScriptWidgetTest, TheNextTabOpensTheFileThatWasOpen)
{
    const QString path = folder_.write("sweep.lua", "print(1)\n");
    ASSERT_TRUE(widget_.load_file(path));
    {
        ScriptWidget next;
        EXPECT_EQ(next.findChild<QTextEdit*>("listing_")->toPlainText(), "print(1)");
        EXPECT_EQ(next.title(), "Scripts - sweep.lua");
    }

    // A file gone since is told, and forgotten.
    ASSERT_TRUE(QFile::remove(path));
    {
        ScriptWidget next;
        EXPECT_EQ(next.title(), "Scripts");
        const QString trace = next.findChild<QTextEdit*>("trace_")->toPlainText();
        EXPECT_TRUE(trace.startsWith("Cannot open " + QDir::toNativeSeparators(path)))
            << qPrintable(trace);
    }
    {
        ScriptWidget next;
        EXPECT_EQ(next.findChild<QTextEdit*>("trace_")->toPlainText(), "");
    }

    // A closed file is not opened again.
    ASSERT_TRUE(widget_.load_file(folder_.write("other.lua", "print(2)\n")));
    widget_.close();
    ScriptWidget next;
    EXPECT_EQ(next.title(), "Scripts");
    EXPECT_EQ(next.findChild<QTextEdit*>("listing_")->toPlainText(), "");
}

TEST_F(ScriptWidgetTest, ANewRunClearsThePlotUnlessKeepIsTicked)
{
    const auto plotted = [this] {
        QStringList names;
        const auto series = find<korvan::gui::PlotPane>("plot_")->chart()->series();
        for (const QtCharts::QAbstractSeries* line : series)
            names.append(line->name());
        return names;
    };
    const auto run_plotting = [this](const char* series) {
        const QString path =
            folder_.write("plot.lua", QByteArray("plot('") + series + "', 1, 2)\n");
        EXPECT_TRUE(widget_.load_file(path));
        run();
    };
    QCheckBox* keep = find<QCheckBox>("keep_plot_box_");
    EXPECT_EQ(keep->text(), "Keep plot between runs");
    EXPECT_FALSE(keep->isChecked());

    run_plotting("first");
    run_plotting("second");
    EXPECT_EQ(plotted(), QStringList{"second"});

    keep->click();
    run_plotting("third");
    EXPECT_EQ(plotted(), (QStringList{"second", "third"}));

    // Kept with the tab's settings.
    EXPECT_TRUE(ScriptWidget().findChild<QCheckBox*>("keep_plot_box_")->isChecked());
    keep->click();
    EXPECT_FALSE(ScriptWidget().findChild<QCheckBox*>("keep_plot_box_")->isChecked());
}

TEST_F(ScriptWidgetTest, KeysSaveLoadRunAndStop)
{
    activate();
    const QString path = folder_.write("keys.lua", "print(\"stored\")\n");
    ASSERT_TRUE(widget_.load_file(path));
    editor()->setFocus();
    editor()->selectAll();
    QTest::keyClicks(editor(), "print(\"under way\") while true do end");
    QTest::keyClick(editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ScriptFolder::read(path), "print(\"under way\") while true do end\n");

    const auto stop_with = [this](QWidget* where, int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(editor(), Qt::Key_F5);
        ASSERT_TRUE(QTest::qWaitFor([this] { return trace().constLast() == "under way"; }));
        QTest::keyClick(where, static_cast<Qt::Key>(key), modifiers);
        ASSERT_TRUE(wait_for_runs());
        EXPECT_EQ(trace().constLast(), "Script stopped");
    };
    {
        SCOPED_TRACE("F5, then Shift+F5 in the editor");
        stop_with(editor(), Qt::Key_F5, Qt::ShiftModifier);
    }
    {
        SCOPED_TRACE("F5, then Esc in the trace");
        auto* trace_view = find<QTextEdit>("trace_");
        trace_view->setFocus();
        stop_with(trace_view, Qt::Key_Escape, Qt::NoModifier);
    }

    const QString other = folder_.write("other.lua", "print(\"other\")\n");
    FileDialogs dialogs(other);
    QTest::keyClick(editor(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs.shown(), 1);
    EXPECT_EQ(editor()->toPlainText(), "print(\"other\")");
}

// Loading another file or closing this one asks about unsaved edits first.
TEST_F(ScriptWidgetTest, LoadAndCloseAskAboutUnsavedEdits)
{
    const QString path = folder_.write("edited.lua", "print(1)\n");
    const QString other = folder_.write("other.lua", "print(2)\n");
    struct Case {
        const char* what;
        QMessageBox::StandardButton answer;
        QByteArray stored;
        bool goes_on;
    };
    const Case cases[] = {
        {"cancel", QMessageBox::Cancel, "print(1)\n", false},
        {"discard", QMessageBox::Discard, "print(1)\n", true},
        {"save", QMessageBox::Save, "print(9)\n", true},
    };
    for (const char* action : {"close_button_", "load_button_"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(action) + ", " + c.what);
            folder_.write("edited.lua", "print(1)\n");
            ASSERT_TRUE(widget_.load_file(path));
            editor()->selectAll();
            QTest::keyClicks(editor(), "print(9)");
            boxes_.answer(c.answer);
            const std::size_t seen = boxes_.seen().size();
            FileDialogs dialogs(other);
            QTest::mouseClick(button(action), Qt::LeftButton);
            ASSERT_EQ(boxes_.seen().size(), seen + 1);
            EXPECT_EQ(boxes_.seen().back().title, "Unsaved script");
            EXPECT_EQ(ScriptFolder::read(path), c.stored);
            const QString left = !c.goes_on                               ? "print(9)"
                                 : std::string(action) == "close_button_" ? ""
                                                                          : "print(2)";
            EXPECT_EQ(editor()->toPlainText(), left);
        }
    }
}
