/*
 * Writes a bus configuration, starts dbus-daemon on it and, once the daemon reports its address,
 * points DBUS_SYSTEM_BUS_ADDRESS there. If it reports none, the variable stays as it was and
 * problem_ holds what the daemon said.
 */
#include "PrivateSystemBus.hpp"

#include <fstream>

namespace {

// The last matching rule decides, so order matters: the exception for calls to the bus itself must
// follow the general denial of method calls.
std::string configuration(const std::string& socket)
{
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
           socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
  </policy>
  <include>)" KORVAN_AVAHI_BUS_POLICY R"(</include>
</busconfig>
)";
}

} // namespace

PrivateSystemBus::PrivateSystemBus(const std::string& folder)
{
    const std::string file = folder + "/system-bus.conf";
    std::ofstream(file) << configuration(folder + "/system_bus_socket");
    // --nofork keeps the daemon this very child, and --print-address=1 sends its address to
    // standard output, where the wait below reads it.
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{KORVAN_SETPRIV, "--pdeathsig", "KILL", KORVAN_DBUS_DAEMON,
                                 "--config-file=" + file, "--nofork", "--print-address=1"});
    // The daemon prints its address once it listens.
    if (auto address = daemon_->wait_for_line_starting("unix:")) {
        // The wait returns what follows the prefix, so "unix:" is put back.
        address_ = "unix:" + *address;
        variable_ = std::make_unique<ScopedVariable>("DBUS_SYSTEM_BUS_ADDRESS", address_);
    } else {
        problem_ = "dbus-daemon did not start: " + daemon_->finish().err;
    }
}
