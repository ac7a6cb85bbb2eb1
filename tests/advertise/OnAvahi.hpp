#pragma once

#include "AvahiBrowse.hpp"
#include "NamespacedAvahi.hpp"
#include "PrivateSystemBus.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// A bus and avahi-daemon of the test's own; skipped where the environment cannot run the
// daemon. Children started meanwhile find both through DBUS_SYSTEM_BUS_ADDRESS.
class OnAvahi : public ::testing::Test {
protected:
    void SetUp() override;

    // The service of ServiceAdvertiser's type named name as avahi-browse finds it, once it does.
    std::optional<BrowsedService> found(const std::string& name);
    // Whether avahi-browse stops listing name within the bound.
    bool gone(const std::string& name);
    // What `lxi discover --mdns` prints once it finds name on 127.0.0.1, where the test's
    // daemon lives; its port is on the line after.
    std::string discovered(const std::string& name);

    TempFolder folder_;
    PrivateSystemBus bus_{folder_.path("")};
    NamespacedAvahi avahi_{folder_.path("")};
    // What the last avahi-browse printed, for a failure's message.
    std::string said_;
};
