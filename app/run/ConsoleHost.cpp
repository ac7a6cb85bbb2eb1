#include "run/ConsoleHost.hpp"

#include "run/PlotCsv.hpp"

#include <iostream>

namespace korvan::run {

ConsoleHost::ConsoleHost(PlotCsv* plot) : plot_(plot) {}

void ConsoleHost::print(const std::string& text) { std::cout << text << '\n' << std::flush; }

void ConsoleHost::plot(const std::string& series, double x, double y)
{
    if (plot_)
        plot_->add(series, x, y);
}

void ConsoleHost::plot_clear() {}

} // namespace korvan::run
