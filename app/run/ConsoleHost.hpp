#pragma once

#include "scripts/engine/ScriptHost.hpp"

#include <string>

namespace korvan::run {

class PlotCsv;

// The headless face of a script: printed values go to standard output, a line each and
// flushed at once, so a reader on a pipe sees them as they come; plot points go to the CSV
// file when there is one.
class ConsoleHost : public korvan::script::ScriptHost {
public:
    // plot may be null: the points are then dropped.
    explicit ConsoleHost(PlotCsv* plot);

    void print(const std::string& text) override;
    void plot(const std::string& series, double x, double y) override;
    // A file only grows; there is nothing to clear in it.
    void plot_clear() override;

private:
    PlotCsv* plot_;
};

} // namespace korvan::run
