#include "run/ConsoleHost.hpp"

#include "run/OutputStream.hpp"
#include "run/PlotCsv.hpp"

#include <iostream>

namespace korvan::run {

ConsoleHost::ConsoleHost(OutputStream& output, PlotCsv* plot)
    : output_(output), plot_(plot), flusher_(FLUSH_PERIOD, [this] { flush(); })
{
}

void ConsoleHost::print(const std::string& text) { output_.write_line(text); }

void ConsoleHost::plot(const std::string& series, double x, double y)
{
    if (plot_)
        plot_->add(series, x, y);
}

void ConsoleHost::plot_clear() {}

void ConsoleHost::problem(const std::string& text) { std::cerr << "korvan-run: " << text << '\n'; }

void ConsoleHost::flush()
{
    output_.flush();
    if (plot_)
        plot_->flush();
}

} // namespace korvan::run
