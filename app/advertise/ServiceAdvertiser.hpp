#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiTimeout;
struct AvahiStringList;

namespace korvan::advertise {

// A service announced on the local network by mDNS/DNS-SD, through the Avahi daemon on the
// system bus ($DBUS_SYSTEM_BUS_ADDRESS when set, which libdbus reads once a process, at the
// first advertiser that gets as far as the daemon), for as long as the object lives; destroying it
// withdraws the announcement. Its own thread (Avahi's threaded poll) answers the daemon, so the
// caller needs no event loop. A name another service holds is traded for Avahi's alternative
// ("<name> #2"); a restarted daemon gets the service again. No Qt, nothing thrown.
class ServiceAdvertiser {
public:
    // The LXI raw-socket type: SCPI over plain TCP.
    static constexpr const char* SERVICE_TYPE = "_scpi-raw._tcp";
    // The type of an instrument served over VXI-11.
    static constexpr const char* VXI11_SERVICE_TYPE = "_vxi-11._tcp";

    // One type of service announced under the name, on its port.
    struct Service {
        std::string type;
        std::uint16_t port;
    };
    // How long start() waits for the network to accept the name: probing it takes about a
    // second. A daemon that is still busy (its own host name in dispute) goes on without us.
    static constexpr int SETTLE_MS = 5000;

    // How long the system bus may take to let a client in: a working one takes milliseconds.
    static constexpr int BUS_ANSWER_MS = 5000;

    // The service's name (at most 63 bytes of UTF-8) made from the host name the daemon
    // announces ("lab1" of "lab1.local"), the host the service resolves to: one that found its
    // name taken on the network goes by Avahi's alternative ("lab1-2"). Asked again whenever
    // the service is announced anew (the daemon restarted, the host renamed).
    using Naming = std::function<std::string(const std::string& host)>;

    // Announces the service named by naming on port with the TXT records txt ("key=value",
    // each at most 255 bytes). Null, with problem saying why, when there is no daemon to reach,
    // or it refuses the service.
    static std::unique_ptr<ServiceAdvertiser>
    start(Naming naming, std::uint16_t port, std::vector<std::string> txt, std::string& problem);
    // The same for each of services, all under the one name and with the same TXT records.
    static std::unique_ptr<ServiceAdvertiser> start(Naming naming, std::vector<Service> services,
                                                    std::vector<std::string> txt,
                                                    std::string& problem);
    // The same under a name whatever the host.
    static std::unique_ptr<ServiceAdvertiser> start(const std::string& name, std::uint16_t port,
                                                    std::vector<std::string> txt,
                                                    std::string& problem);
    ~ServiceAdvertiser();

    ServiceAdvertiser(const ServiceAdvertiser&) = delete;
    ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

    // The name as published: the one asked for, or the alternative a collision led to. Empty
    // while the daemon is still settling the host's own name.
    std::string name() const;

private:
    friend struct AvahiCallbacks;
    enum class Stage { pending, established, failed };

    ServiceAdvertiser(Naming naming, std::vector<Service> services, std::vector<std::string> txt);

    // The rest run on the poll's thread (or, before it starts, in start()).
    void client_running(AvahiClient* client);
    void client_busy();
    void client_failed(AvahiClient* client);
    void group_established();
    void group_collision();
    void group_failed();
    void reconnect();
    // Names the service after the host the daemon announces; false when it says none.
    bool name_after_host(AvahiClient* client);
    // Adds the services under name_, trading a name in use for its alternative, and commits.
    void publish();
    // Adds each service under name_: AVAHI_OK or the first failure.
    int add_services(AvahiStringList* txt);
    void rename();
    void settle(Stage stage, const std::string& problem = "");

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiTimeout* reconnect_ = nullptr;
    const Naming naming_;
    const std::vector<Service> services_;
    const std::vector<std::string> txt_;

    mutable std::mutex mutex_;
    std::condition_variable settled_;
    std::string name_;
    Stage stage_ = Stage::pending;
    std::string problem_;
};

} // namespace korvan::advertise
