#pragma once

#include <korvan/SpiObserver.hpp>

#include <cstdint>

// Exchanges as the board reports them: a word written, or sent with the read command.
inline korvan::SpiExchange write(std::uint32_t sent, std::uint32_t received = 0)
{
    return {sent, received, false};
}

inline korvan::SpiExchange read(std::uint32_t sent, std::uint32_t received = 0)
{
    return {sent, received, true};
}
