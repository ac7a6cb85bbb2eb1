#pragma once

#include "support/ChildProcess.hpp"

#include <memory>
#include <string>

// avahi-daemon as a child of the test, in namespaces of its own (avahi_in_namespace.sh) on the
// bus DBUS_SYSTEM_BUS_ADDRESS names, its host name HOST unless renamed, IPv4 on loopback only.
// It needs root, as the daemon and the namespaces do.
class NamespacedAvahi {
public:
    static constexpr const char* HOST = "korvan-test";

    explicit NamespacedAvahi(const std::string& folder);

    NamespacedAvahi(const NamespacedAvahi&) = delete;
    NamespacedAvahi& operator=(const NamespacedAvahi&) = delete;

    // Starts the daemon and waits until it serves. False with unavailable() or problem() saying
    // why when it does not.
    bool start();
    // Ends the daemon as a service manager does (SIGTERM) and waits for it to be gone.
    bool stop();
    // The host name the daemon takes from its next start() on, HOST until then.
    void name_host(const std::string& host);

    // The daemon's network namespace, for a program to join (nsenter --net=...): its loopback is
    // the network the daemon announces on. Empty while the daemon does not run.
    std::string network() const;

    // Why this environment cannot run the daemon: no root, or unshare could not make the
    // namespaces (a container that forbids them). Empty when it can.
    const std::string& unavailable() const { return unavailable_; }
    // What went wrong with the daemon itself.
    const std::string& problem() const { return problem_; }

private:
    std::string folder_;
    std::string configuration_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string unavailable_;
    std::string problem_;
};
