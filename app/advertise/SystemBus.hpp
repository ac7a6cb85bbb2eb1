#pragma once

#include <string>

namespace korvan::advertise {

// The system bus's address as libdbus, and so Avahi's client, takes it:
// $DBUS_SYSTEM_BUS_ADDRESS when set, else Debian's standard socket.
std::string system_bus_address();

// Why a client cannot get into the bus at address within timeout_ms: it cannot connect, or the
// bus does not finish authenticating it. Empty when it can. Avahi's client waits for that
// greeting without a bound, so a bus that accepts a connection and then says nothing would
// hold its caller for good.
std::string bus_refusal(const std::string& address, int timeout_ms);

} // namespace korvan::advertise
