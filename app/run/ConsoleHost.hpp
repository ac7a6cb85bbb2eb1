#pragma once

#include "run/Ticker.hpp"
#include "scripts/engine/ScriptHost.hpp"

#include <chrono>
#include <string>

namespace korvan::run {

class OutputStream;
class PlotCsv;

// The headless face of a script: each print call is a line on the output, each plot point a
// line of the CSV file when there is one. Lines are held back and written a buffer at a time,
// but a terminal gets each line at once (OutputStream), and the rest is flushed before the
// script waits and at least every FLUSH_PERIOD: a reader on a pipe sees a line printed before
// a long computation within that.
class ConsoleHost : public korvan::script::ScriptHost {
public:
    static constexpr std::chrono::milliseconds FLUSH_PERIOD{50};

    // plot may be null: the points are then dropped. Both are written from other threads as
    // long as the host lives.
    ConsoleHost(OutputStream& output, PlotCsv* plot);

    void print(const std::string& text) override;
    void plot(const std::string& series, double x, double y) override;
    // A file only grows; there is nothing to clear in it.
    void plot_clear() override;
    // A failure is the outputs' to keep and tell.
    void flush() override;
    // On standard error, apart from what the script prints.
    void problem(const std::string& text) override;

private:
    OutputStream& output_;
    PlotCsv* const plot_;
    // Last: it flushes until it goes.
    Ticker flusher_;
};

} // namespace korvan::run
