#pragma once

#include <cstdint>
#include <string>

namespace korvan::vxi11 {

// Maps the core channel to port in the system's rpcbind, taking over a mapping left by a
// server that no longer listens. Empty when mapped, else why not.
std::string register_core_channel(std::uint16_t port);
void unregister_core_channel();

} // namespace korvan::vxi11
