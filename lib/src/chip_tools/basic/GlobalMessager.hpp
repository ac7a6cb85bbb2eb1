#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <chip_tools/basic/Messager.hpp>

#include <functional>

namespace chip_tools {

// The log of every agent that has none of its own. A log withdraws itself as it is destroyed,
// so an agent that outlives it finds no log rather than a dead one, and a line being written
// holds the log in place until it is done.
class GlobalMessager {
public:
    using Write = std::function<errcode::errcode_t(Messager&)>;

    static void set(Messager* messager);
    static bool exists();
    // Runs write on the global log; messager_not_available when there is none.
    static errcode::errcode_t write(const Write& write);
    // Ends messager's time as the global log, and as the log a guard would give back.
    static void withdraw(const Messager& messager);

    // A guard makes messager global and keeps the log it replaced in restore, which a
    // withdrawal clears; leave gives that log back.
    static void enter(Messager* messager, Messager*& restore);
    static void leave(Messager*& restore);
};

} // namespace chip_tools
