#pragma once

#include <chrono>
#include <cstddef>

namespace chip_tools::scpi {

// What one client of a TcpServer may hold of it.
struct ServerLimits {
    static constexpr std::size_t DEFAULT_MAX_CLIENTS = 16;
    static constexpr std::chrono::minutes DEFAULT_IDLE_TIMEOUT{5};
    // Well past any reply of a 64 KiB line, on top of what the kernel buffers.
    static constexpr std::size_t DEFAULT_MAX_UNSENT_BYTES = 1024 * 1024;

    // One more is closed on arrival.
    std::size_t max_clients = DEFAULT_MAX_CLIENTS;
    // A client that sends nothing and takes nothing for this long is dropped; zero: never.
    std::chrono::milliseconds idle_timeout = DEFAULT_IDLE_TIMEOUT;
    // Replies not yet taken by a client that does not read: past this, it is dropped.
    std::size_t max_unsent_bytes = DEFAULT_MAX_UNSENT_BYTES;
};

} // namespace chip_tools::scpi
