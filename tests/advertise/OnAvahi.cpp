/*
 * Readies the bus and daemon for each test, then watches the network through avahi-browse and lxi,
 * asking again until the wanted state shows or eventually() gives up. Every browse overwrites
 * said_, so a failure's message shows the last attempt.
 */
#include "OnAvahi.hpp"

#include "Eventually.hpp"
#include "advertise/ServiceAdvertiser.hpp"
#include "support/ChildProcess.hpp"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* TYPE = korvan::advertise::ServiceAdvertiser::SERVICE_TYPE;

} // namespace

void OnAvahi::SetUp()
{
    ASSERT_EQ(bus_.problem(), "");
    if (avahi_.start())
        return;
    if (!avahi_.unavailable().empty())
        GTEST_SKIP() << avahi_.unavailable();
    FAIL() << avahi_.problem();
}

std::optional<BrowsedService> OnAvahi::found(const std::string& name)
{
    std::optional<BrowsedService> service;
    const bool seen = eventually([&] {
        // named() is also empty for a name listed twice, so this keeps asking until exactly one
        // entry is left.
        service = named(browse(TYPE, said_), name);
        return service.has_value();
    });
    EXPECT_TRUE(seen) << "avahi-browse did not find '" << name << "'; it said:\n" << said_;
    return service;
}

bool OnAvahi::gone(const std::string& name)
{
    return eventually([&] {
        const std::vector<BrowsedService> services = browse(TYPE, said_);
        // Not the opposite of found(): a name listed twice gives nothing from named(), yet it is
        // not gone.
        return std::none_of(services.begin(), services.end(),
                            [&](const BrowsedService& s) { return s.name == name; });
    });
}

std::string OnAvahi::discovered(const std::string& name)
{
    std::string lxi;
    EXPECT_TRUE(eventually([&] {
        lxi = ChildProcess({KORVAN_LXI, "discover", "--mdns", "--timeout", "1"}).finish().out;
        return lxi.find("Found \"" + name + "\" on address 127.0.0.1") != std::string::npos;
    })) << lxi;
    return lxi;
}
