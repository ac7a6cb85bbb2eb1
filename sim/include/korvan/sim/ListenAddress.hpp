#pragma once

#include <cstdint>
#include <string>

namespace korvan::sim {

// Where a simulated instrument listens: an IPv4 address in numbers and a port, 0 for one the
// system picks.
struct ListenAddress {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
};

} // namespace korvan::sim
