#pragma once

#include <string>

namespace korvan::script {

// Where a running script's output goes: printed lines and plot points. Called on the runner
// thread; the Scripts tab forwards them as queued signals, korvan-run writes them to its
// outputs, tests collect them.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // One printed line: a print call's arguments as tostring shows them, separated by tabs.
    virtual void print(const std::string& text) = 0;
    virtual void plot(const std::string& series, double x, double y) = 0;
    virtual void plot_clear() = 0;
    // The script is about to wait (csleep, a bench call): output held back should reach its
    // reader now, so that what came before the wait is seen before it. A host that delivers
    // at once has nothing to do.
    virtual void flush() {}
    // A bench call of the script failed: where in the script ("sweep.lua:12: ") and why. The
    // script gets the reason as well; a host that shows it needs nothing else.
    virtual void problem(const std::string& /* text */) {}
};

} // namespace korvan::script
