/*
 * Finds the system bus's address and tests whether a client can get in. The test opens a
 * connection of its own, drives its authentication until that succeeds, the link drops or time
 * runs out, then closes it and returns the reason as text.
 */
#include "advertise/SystemBus.hpp"

#include <dbus/dbus.h>

#include <chrono>
#include <cstdlib>

namespace korvan::advertise {

std::string system_bus_address()
{
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // A variable set to an empty string counts as unset.
    if (address && *address)
        return address;
    return "unix:path=/run/dbus/system_bus_socket";
}

std::string bus_refusal(const std::string& address, int timeout_ms)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (!bus) {
        std::string said = error.message ? error.message : "no reason given";
        dbus_error_free(&error);
        return said;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Each pass waits only for what is left of the deadline, so a bus that sends a little at a
    // time cannot stretch the total.
    while (dbus_connection_get_is_connected(bus) && !dbus_connection_get_is_authenticated(bus)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        dbus_connection_read_write(bus, static_cast<int>(left.count()));
    }
    std::string refusal;
    if (!dbus_connection_get_is_connected(bus))
        refusal = "the bus closed the connection";
    else if (!dbus_connection_get_is_authenticated(bus))
        refusal = "the bus does not answer within " + std::to_string(timeout_ms) + " ms";
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return refusal;
}

} // namespace korvan::advertise
