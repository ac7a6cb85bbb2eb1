#include "GlobalMessager.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace chip_tools {

namespace {

struct State {
    // Shared by the lines being written, taken alone to change which log is global.
    std::shared_mutex mutex;
    Messager* current = nullptr;
    // Where each living guard keeps the log it gives back.
    std::vector<Messager**> restores;
};

// Never destroyed: logs of static storage withdraw themselves at exit, in any order.
State& state()
{
    static State* const instance = new State;
    return *instance;
}

} // namespace

void GlobalMessager::set(Messager* messager)
{
    std::unique_lock lock(state().mutex);
    state().current = messager;
}

bool GlobalMessager::exists()
{
    std::shared_lock lock(state().mutex);
    return state().current != nullptr;
}

errcode::errcode_t GlobalMessager::write(const Write& write)
{
    std::shared_lock lock(state().mutex);
    return state().current ? write(*state().current) : errcode::messager_not_available;
}

void GlobalMessager::withdraw(const Messager& messager)
{
    std::unique_lock lock(state().mutex);
    if (state().current == &messager)
        state().current = nullptr;
    for (Messager** restore : state().restores)
        if (*restore == &messager)
            *restore = nullptr;
}

void GlobalMessager::enter(Messager* messager, Messager*& restore)
{
    std::unique_lock lock(state().mutex);
    restore = state().current;
    state().current = messager;
    state().restores.push_back(&restore);
}

void GlobalMessager::leave(Messager*& restore)
{
    std::unique_lock lock(state().mutex);
    state().current = restore;
    auto& restores = state().restores;
    restores.erase(std::remove(restores.begin(), restores.end(), &restore), restores.end());
}

} // namespace chip_tools
