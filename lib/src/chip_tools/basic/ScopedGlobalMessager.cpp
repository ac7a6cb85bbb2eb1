/*
 * Replaces the global log, or removes it, for the guard's lifetime; previous_ is registered by
 * address, so it must stay put.
 */
#include <chip_tools/basic/ScopedGlobalMessager.hpp>

#include "GlobalMessager.hpp"

namespace chip_tools {

ScopedGlobalMessager::ScopedGlobalMessager() { GlobalMessager::enter(nullptr, previous_); }

ScopedGlobalMessager::ScopedGlobalMessager(Messager& messager)
{
    GlobalMessager::enter(&messager, previous_);
}

ScopedGlobalMessager::~ScopedGlobalMessager() { GlobalMessager::leave(previous_); }

} // namespace chip_tools
