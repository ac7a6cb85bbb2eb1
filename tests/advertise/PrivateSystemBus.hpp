#pragma once

#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"

#include <memory>
#include <string>

// A dbus-daemon of the test's own, configured as a system bus is (method calls denied but where
// a service's policy opens them, Avahi's included), listening on a socket in folder. While it
// lives, DBUS_SYSTEM_BUS_ADDRESS points at it, for this process and every child started.
class PrivateSystemBus {
public:
    explicit PrivateSystemBus(const std::string& folder);

    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Empty when the bus runs; else what went wrong.
    const std::string& problem() const { return problem_; }
    const std::string& address() const { return address_; }

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<ScopedVariable> variable_;
    std::string address_;
    std::string problem_;
};
