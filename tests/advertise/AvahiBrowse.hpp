#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// A service as avahi-browse resolves it.
struct BrowsedService {
    std::string name;
    std::string host;
    std::string address;
    int port = 0;
    std::vector<std::string> txt;
};

std::ostream& operator<<(std::ostream& out, const BrowsedService& service);

// The services of type that `avahi-browse -rpt` lists now, through the daemon on
// DBUS_SYSTEM_BUS_ADDRESS; what it printed goes to said, for a failure's message.
std::vector<BrowsedService> browse(const std::string& type, std::string& said);

// The one named name among services; nothing when there is none or more than one.
std::optional<BrowsedService> named(const std::vector<BrowsedService>& services,
                                    const std::string& name);

// A DNS label as avahi-browse prints it ("\032" for a space, "\." for a dot) made plain again.
std::string unescaped(const std::string& label);
