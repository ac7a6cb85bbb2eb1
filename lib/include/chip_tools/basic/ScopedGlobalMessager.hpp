#pragma once

#include <chip_tools/basic/Messager.hpp>

namespace chip_tools {

// Makes a log the global one for a scope, then gives back the log that was global before,
// unless that one was destroyed meanwhile: then no log is global. When the guard goes, lines
// other threads are writing to its log are finished first, so the log may go right after it.
class ScopedGlobalMessager {
public:
    // No global log for the scope.
    ScopedGlobalMessager();
    explicit ScopedGlobalMessager(Messager& messager);
    ~ScopedGlobalMessager();

    ScopedGlobalMessager(const ScopedGlobalMessager&) = delete;
    ScopedGlobalMessager& operator=(const ScopedGlobalMessager&) = delete;

private:
    Messager* previous_ = nullptr;
};

} // namespace chip_tools
