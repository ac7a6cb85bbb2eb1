#include "advertise/ServiceAdvertiser.hpp"

#include "advertise/SystemBus.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <chrono>
#include <sys/time.h>
#include <utility>

namespace korvan::advertise {

namespace {

// Names in use are traded for the next alternative at most this often in a row: more means
// the same answer comes back whatever the name.
constexpr int MAX_RENAMES = 100;

std::string unreachable(const std::string& why)
{
    return "cannot reach the Avahi daemon on the system bus at " + system_bus_address() + ": " +
           why;
}

} // namespace

// Avahi's C callbacks, turned into the advertiser's own steps.
struct AvahiCallbacks {
    static void client(AvahiClient* client, AvahiClientState state, void* me)
    {
        auto* self = static_cast<ServiceAdvertiser*>(me);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->client_running(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            self->client_busy();
            break;
        case AVAHI_CLIENT_FAILURE:
            self->client_failed(client);
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    static void group(AvahiEntryGroup*, AvahiEntryGroupState state, void* me)
    {
        auto* self = static_cast<ServiceAdvertiser*>(me);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->group_established();
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            self->group_collision();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->group_failed();
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    static void reconnect(AvahiTimeout*, void* me)
    {
        static_cast<ServiceAdvertiser*>(me)->reconnect();
    }
};

ServiceAdvertiser::ServiceAdvertiser(Naming naming, std::vector<Service> services,
                                     std::vector<std::string> txt)
    : naming_(std::move(naming)), services_(std::move(services)), txt_(std::move(txt))
{
}

std::unique_ptr<ServiceAdvertiser> ServiceAdvertiser::start(const std::string& name,
                                                            std::uint16_t port,
                                                            std::vector<std::string> txt,
                                                            std::string& problem)
{
    return start([name](const std::string&) { return name; }, port, std::move(txt), problem);
}

std::unique_ptr<ServiceAdvertiser> ServiceAdvertiser::start(Naming naming, std::uint16_t port,
                                                            std::vector<std::string> txt,
                                                            std::string& problem)
{
    return start(std::move(naming), std::vector<Service>{{SERVICE_TYPE, port}}, std::move(txt),
                 problem);
}

std::unique_ptr<ServiceAdvertiser> ServiceAdvertiser::start(Naming naming,
                                                            std::vector<Service> services,
                                                            std::vector<std::string> txt,
                                                            std::string& problem)
{
    const std::string refusal = bus_refusal(system_bus_address(), BUS_ANSWER_MS);
    if (!refusal.empty()) {
        problem = unreachable(refusal);
        return nullptr;
    }
    std::unique_ptr<ServiceAdvertiser> advertiser(
        new ServiceAdvertiser(std::move(naming), std::move(services), std::move(txt)));
    ServiceAdvertiser& self = *advertiser;
    self.poll_ = avahi_threaded_poll_new();
    if (!self.poll_) {
        problem = "cannot make Avahi's poll";
        return nullptr;
    }
    const AvahiPoll* api = avahi_threaded_poll_get(self.poll_);
    self.reconnect_ = api->timeout_new(api, nullptr, &AvahiCallbacks::reconnect, &self);
    // No AVAHI_CLIENT_NO_FAIL: a daemon that is not there is reported now, with its reason.
    int error = AVAHI_OK;
    self.client_ =
        avahi_client_new(api, AvahiClientFlags(0), &AvahiCallbacks::client, &self, &error);
    if (!self.client_) {
        problem = unreachable(avahi_strerror(error));
        return nullptr;
    }
    if (avahi_threaded_poll_start(self.poll_) < 0) {
        problem = "cannot start Avahi's thread";
        return nullptr;
    }
    bool failed = false;
    {
        std::unique_lock<std::mutex> lock(self.mutex_);
        self.settled_.wait_for(lock, std::chrono::milliseconds(SETTLE_MS),
                               [&] { return self.stage_ != Stage::pending; });
        failed = self.stage_ == Stage::failed;
        if (failed)
            problem = self.problem_;
    }
    if (failed)
        return nullptr;
    return advertiser;
}

ServiceAdvertiser::~ServiceAdvertiser()
{
    if (!poll_)
        return;
    avahi_threaded_poll_stop(poll_);
    // Freeing the client frees its group, which the daemon withdraws with a goodbye.
    if (client_)
        avahi_client_free(client_);
    if (reconnect_)
        avahi_threaded_poll_get(poll_)->timeout_free(reconnect_);
    avahi_threaded_poll_free(poll_);
}

std::string ServiceAdvertiser::name() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
}

void ServiceAdvertiser::client_running(AvahiClient* client)
{
    if (!group_) {
        group_ = avahi_entry_group_new(client, &AvahiCallbacks::group, this);
        if (!group_) {
            settle(Stage::failed, std::string("the Avahi daemon gives no entry group: ") +
                                      avahi_strerror(avahi_client_errno(client)));
            return;
        }
    }
    if (avahi_entry_group_is_empty(group_) && name_after_host(client))
        publish();
}

bool ServiceAdvertiser::name_after_host(AvahiClient* client)
{
    const char* host = avahi_client_get_host_name(client);
    if (!host) {
        settle(Stage::failed, std::string("the Avahi daemon gives no host name: ") +
                                  avahi_strerror(avahi_client_errno(client)));
        return false;
    }
    std::string name = naming_(host);
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = std::move(name);
    return true;
}

void ServiceAdvertiser::client_busy()
{
    // The host's own name is being settled: the service waits for it, then comes back.
    if (group_)
        avahi_entry_group_reset(group_);
}

void ServiceAdvertiser::client_failed(AvahiClient* client)
{
    const int error = avahi_client_errno(client);
    if (error == AVAHI_ERR_DISCONNECTED && reconnect_) {
        // The client cannot be freed inside its own callback: at the poll's next turn (a time
        // long past), on this thread.
        timeval now{};
        avahi_threaded_poll_get(poll_)->timeout_update(reconnect_, &now);
        return;
    }
    settle(Stage::failed, std::string("the Avahi daemon fails: ") + avahi_strerror(error));
}

void ServiceAdvertiser::reconnect()
{
    group_ = nullptr; // freed with its client
    avahi_client_free(client_);
    client_ = nullptr;
    // This thread must not hang either: the destructor waits for it.
    const std::string refusal = bus_refusal(system_bus_address(), BUS_ANSWER_MS);
    if (!refusal.empty()) {
        settle(Stage::failed, unreachable(refusal));
        return;
    }
    // The daemon went away (a restart, an upgrade): this client waits for it to come back.
    int error = AVAHI_OK;
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                               &AvahiCallbacks::client, this, &error);
    if (!client_)
        settle(Stage::failed, unreachable(avahi_strerror(error)));
}

void ServiceAdvertiser::group_established() { settle(Stage::established); }

void ServiceAdvertiser::group_collision()
{
    // Another host holds the name: Avahi has dropped ours, and the next one goes in its place.
    rename();
    publish();
}

void ServiceAdvertiser::group_failed()
{
    settle(Stage::failed,
           "the Avahi daemon cannot announce '" + name() +
               "': " + avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group_))));
}

void ServiceAdvertiser::publish()
{
    std::vector<const char*> records;
    for (const std::string& record : txt_)
        records.push_back(record.c_str());
    // Avahi's empty list is null, which it will not make from an empty array.
    AvahiStringList* txt =
        records.empty()
            ? nullptr
            : avahi_string_list_new_from_array(records.data(), static_cast<int>(records.size()));
    int result = AVAHI_OK;
    for (int renames = 0;; ++renames) {
        result = add_services(txt);
        // Another service on this host holds the name.
        if (result != AVAHI_ERR_COLLISION || renames == MAX_RENAMES)
            break;
        avahi_entry_group_reset(group_);
        rename();
    }
    avahi_string_list_free(txt);
    if (result == AVAHI_OK)
        result = avahi_entry_group_commit(group_);
    if (result < 0)
        settle(Stage::failed,
               "the Avahi daemon cannot announce '" + name() + "': " + avahi_strerror(result));
}

int ServiceAdvertiser::add_services(AvahiStringList* txt)
{
    for (const Service& service : services_) {
        const int result = avahi_entry_group_add_service_strlst(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name().c_str(),
            service.type.c_str(), nullptr, nullptr, service.port, txt);
        if (result != AVAHI_OK)
            return result;
    }
    return AVAHI_OK;
}

void ServiceAdvertiser::rename()
{
    char* next = avahi_alternative_service_name(name().c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = next;
    avahi_free(next);
}

void ServiceAdvertiser::settle(Stage stage, const std::string& problem)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stage_ = stage;
        if (!problem.empty())
            problem_ = problem;
    }
    settled_.notify_all();
}

} // namespace korvan::advertise
