#pragma once

#include "scripts/engine/ScriptEngine.hpp"
#include "scripts/engine/ScriptHost.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvan::controller {

// What a run has for the GUI and the GUI has not taken yet: the run's start and end, printed
// lines and plot points, filled on the runner thread and emptied in batches on the GUI thread.
//
// The GUI is woken once per batch, never once per item: the first item after a take calls the
// wake function, later ones only join the batch. What waits is bounded whatever the script
// does: a printed line keeps its first MAX_LINE_CHARACTERS characters and the count of the
// rest; beyond MAX_PENDING_LINES lines or MAX_PENDING_BYTES bytes of them the oldest waiting
// lines give way to one "skipped" notice in their place; beyond MAX_PENDING_POINTS the oldest
// waiting points are dropped (the plot keeps a bounded window of them anyway).
class ScriptOutbox : public korvan::script::ScriptHost {
public:
    // Laying out one line of a megabyte holds the window for most of a minute; a line of this
    // length takes a millisecond or two.
    static constexpr std::size_t MAX_LINE_CHARACTERS = 4000;
    // A batch of lines costs the trace a few tens of milliseconds at either size.
    static constexpr std::size_t MAX_PENDING_LINES = 2000;
    static constexpr std::size_t MAX_PENDING_BYTES = 128 * 1024;
    static constexpr std::size_t MAX_PENDING_POINTS = 500000;

    enum class Kind { started, line, skipped, ended };

    struct Notice {
        Kind kind;
        // line: the printed text; ended: the interpreter's message, if it failed. Both cut to
        // MAX_LINE_CHARACTERS.
        std::string text;
        // skipped: how many lines; line and ended: how many characters were cut off the text.
        std::size_t count = 0;
        korvan::script::RunOutcome outcome = korvan::script::RunOutcome::finished;
        // started and ended: the file of the run.
        std::string script;
        // ended: the status os.exit asked for, when the run exited.
        int exit_status = 0;
    };

    struct PlotPoint {
        double x;
        double y;
    };

    // Consecutive points of one series, at most MAX_RUN of them.
    struct PlotRun {
        std::uint32_t series : 24; // an index into Batch::series
        std::uint32_t count : 8;
    };
    static constexpr std::uint32_t MAX_RUN = 255;

    struct Batch {
        std::vector<Notice> notices;
        // The plot is to be emptied before the points below are added.
        bool plot_cleared = false;
        // The names the runs refer to, each once, in the order they came; a name may have no
        // point left.
        std::vector<std::string> series;
        // The points in the order plotted, run by run.
        std::vector<PlotRun> runs;
        std::vector<PlotPoint> points;
    };

    // wake is called on the thread that adds the first item after a take, with the outbox
    // locked: it must only post, never take.
    explicit ScriptOutbox(std::function<void()> wake);
    ScriptOutbox(const ScriptOutbox&) = delete;
    ScriptOutbox& operator=(const ScriptOutbox&) = delete;

    // The file the following start and end notices name.
    void set_script(const std::string& script);

    void print(const std::string& text) override;
    void plot(const std::string& series, double x, double y) override;
    void plot_clear() override;
    void started();
    void ended(korvan::script::RunOutcome outcome, const std::string& message, int exit_status);

    // Everything since the last take, oldest first.
    Batch take();
    // Once it returns, wake is never called again; items still collect for a take.
    void detach();

private:
    void push(Notice notice);
    void drop_oldest_line();
    void wake_reader();
    std::uint32_t series_index(const std::string& series);
    void drop_oldest_point();
    void forget_unused_series();
    void forget_points();

    std::mutex mutex_;
    std::function<void()> wake_;
    bool woken_ = false;
    std::string script_;
    std::deque<Notice> notices_;
    std::size_t pending_lines_ = 0;
    // The bytes of the waiting lines' texts.
    std::size_t pending_bytes_ = 0;
    bool plot_cleared_ = false;
    // Each series named once: a point waits in 16 bytes, and in 4 more when it starts a run.
    std::vector<std::string> series_;
    std::unordered_map<std::string, std::uint32_t> series_indexes_;
    std::deque<PlotRun> runs_;
    std::deque<PlotPoint> points_;
};

} // namespace korvan::controller
