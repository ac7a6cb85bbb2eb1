/*
 * Tests ServiceAdvertiser from outside, with avahi-browse and lxi as witnesses of what the network
 * sees. The WithoutAvahi tests offer no socket, a silent one, or a bus without the daemon, and
 * check the problem reported. The OnAvahi tests use the fixture's own bus and daemon to follow an
 * announcement through withdrawal, a name clash, restarts and refusals. On failure start() returns
 * null and fills problem, so the pointer is checked before it is used.
 */
#include "advertise/ServiceAdvertiser.hpp"
#include "AvahiBrowse.hpp"
#include "NamespacedAvahi.hpp"
#include "OnAvahi.hpp"
#include "PrivateSystemBus.hpp"
#include "advertise/BenchService.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using korvan::advertise::bench_service_name;
using korvan::advertise::bench_service_txt;
using korvan::advertise::ServiceAdvertiser;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

constexpr const char* TYPE = ServiceAdvertiser::SERVICE_TYPE;

// No daemon to be found through the bus at address: start() says so, whatever is missing, and
// what it says.
std::string refusal_at(const std::string& address)
{
    // Set before start() and put back on return, so the address holds for this one attempt.
    ScopedVariable bus("DBUS_SYSTEM_BUS_ADDRESS", address);
    std::string problem;
    EXPECT_EQ(ServiceAdvertiser::start("Korvan simulated on lab1", 5025, {}, problem), nullptr);
    EXPECT_THAT(problem,
                HasSubstr("cannot reach the Avahi daemon on the system bus at " + address + ": "));
    return problem;
}

// The folder exists but the socket in it does not, so the system's own error text for a missing
// file is expected in the problem.
TEST(WithoutAvahi, NoBus)
{
    TempFolder folder;
    EXPECT_THAT(refusal_at("unix:path=" + folder.path("no_bus_here")),
                HasSubstr("No such file or directory"));
}

TEST(WithoutAvahi, ABusThatNeverAnswers)
{
    TempFolder folder;
    const std::string path = folder.path("silent_bus");
    // Connections wait in the backlog, never accepted: nothing is ever said to them.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy leaves out its last byte, so the path stays
    // zero-terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Without listen() a connection would be refused at once and the time limit would not come
    // into play.
    ASSERT_EQ(::listen(listener, 8), 0);
    EXPECT_THAT(refusal_at("unix:path=" + path),
                HasSubstr("the bus does not answer within " +
                          std::to_string(ServiceAdvertiser::BUS_ANSWER_MS) + " ms"));
    ::close(listener);
}

// Here the bus runs and answers, but nothing on it provides Avahi's service, so the reason must
// name the daemon and not the connection.
TEST(WithoutAvahi, ABusWithoutTheDaemon)
{
    TempFolder folder;
    PrivateSystemBus bus(folder.path(""));
    ASSERT_EQ(bus.problem(), "");
    EXPECT_THAT(refusal_at(bus.address()), HasSubstr("Daemon not running"));
}

TEST_F(OnAvahi, AnnouncedWhileItLivesAndWithdrawnAfter)
{
    const std::string name = bench_service_name("simulated", NamespacedAvahi::HOST);
    const std::vector<std::string> txt = bench_service_txt("simulated", "9.8.7");
    std::string problem;
    auto advertiser = ServiceAdvertiser::start(name, 15025, txt, problem);
    ASSERT_NE(advertiser, nullptr) << problem;
    EXPECT_EQ(advertiser->name(), name);

    const std::optional<BrowsedService> service = found(name);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->host, std::string(NamespacedAvahi::HOST) + ".local");
    EXPECT_EQ(service->address, "127.0.0.1");
    EXPECT_EQ(service->port, 15025);
    // Compared in any order, since the order of TXT records carries no meaning.
    EXPECT_THAT(service->txt, UnorderedElementsAreArray(txt));

    // An LXI client finds it as an instrument.
    EXPECT_THAT(discovered(name), HasSubstr("scpi-raw service on port 15025"));

    // Daemon and bus keep running, so destroying the advertiser is what has to make the name
    // disappear.
    advertiser.reset();
    EXPECT_TRUE(gone(name)) << "still announced after the advertiser went; avahi-browse said:\n"
                            << said_;
}

TEST_F(OnAvahi, ANameInUseIsTradedForAvahisAlternative)
{
    const std::string name = "Korvan 1-2.3 on " + std::string(NamespacedAvahi::HOST);
    ChildProcess holder({KORVAN_AVAHI_PUBLISH, "-s", name, TYPE, "15026"});
    // The holder must own the name before the advertiser asks for it; otherwise the advertiser
    // could get the plain name and the holder would be the one to clash.
    ASSERT_TRUE(holder.wait_for_error("Established under name '" + name + "'"))
        << holder.finish().err;

    std::string problem;
    auto advertiser = ServiceAdvertiser::start(name, 15025, {}, problem);
    ASSERT_NE(advertiser, nullptr) << problem;
    // Avahi makes its alternative by adding " #2", and name() must report the name in use, not the
    // one asked for.
    EXPECT_EQ(advertiser->name(), name + " #2");
    const std::optional<BrowsedService> ours = found(name + " #2");
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->port, 15025);
    // The two ports tell the services apart: the holder still has its name with 15026, while the
    // advertiser has the new one with 15025.
    const std::optional<BrowsedService> theirs = found(name);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->port, 15026);
}

TEST_F(OnAvahi, BackWhenTheDaemonRestarts)
{
    const std::string name = bench_service_name("simulated", NamespacedAvahi::HOST);
    std::string problem;
    auto advertiser = ServiceAdvertiser::start(name, 15025, {}, problem);
    ASSERT_NE(advertiser, nullptr) << problem;
    ASSERT_TRUE(found(name));

    // Only avahi-daemon goes and comes back; the bus in bus_ runs on. There is no second start()
    // of the advertiser, so the same object has to announce the service again by itself.
    ASSERT_TRUE(avahi_.stop()) << avahi_.problem();
    ASSERT_TRUE(avahi_.start()) << avahi_.problem();
    const std::optional<BrowsedService> again = found(name);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->port, 15025);
    // The plain name, without " #2", shows that the service did not clash with its own earlier
    // announcement.
    EXPECT_EQ(advertiser->name(), name);
}

TEST_F(OnAvahi, NamedAfterTheHostTheDaemonAnnounces)
{
    // Given a function in place of a fixed name, the advertiser can build the name anew from
    // whatever host name the daemon has.
    const auto naming = [](const std::string& host) {
        return bench_service_name("simulated", host);
    };
    std::string problem;
    auto advertiser = ServiceAdvertiser::start(naming, 15025, {}, problem);
    ASSERT_NE(advertiser, nullptr) << problem;
    EXPECT_EQ(advertiser->name(), "Korvan simulated on korvan-test");
    ASSERT_TRUE(found("Korvan simulated on korvan-test"));

    // The daemon back under another host name: the service follows it.
    ASSERT_TRUE(avahi_.stop()) << avahi_.problem();
    // Renamed between stop() and start(), because the daemon is handed its configuration when it
    // starts.
    avahi_.name_host("korvan-lab2");
    ASSERT_TRUE(avahi_.start()) << avahi_.problem();
    // found() waits for the new name to appear, so name() is read only after the service has been
    // announced again.
    const std::optional<BrowsedService> renamed = found("Korvan simulated on korvan-lab2");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->host, "korvan-lab2.local");
    EXPECT_EQ(advertiser->name(), "Korvan simulated on korvan-lab2");
}

// One announcement the daemon must turn down. The reason is matched as a part of the problem, so a
// fragment of the daemon's wording is enough.
struct Refusal {
    const char* label;
    std::string name;
    std::vector<std::string> txt;
    const char* reason;
};

// GoogleTest prints a parameter with this operator, so a failure shows the label and not the raw
// bytes of the row.
std::ostream& operator<<(std::ostream& out, const Refusal& row) { return out << row.label; }

// OnAvahi already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class OnAvahiRefused : public OnAvahi, public ::testing::WithParamInterface<Refusal> {};

TEST_P(OnAvahiRefused, SaysWhichServiceAndWhy)
{
    const Refusal& row = GetParam();
    std::string problem;
    EXPECT_EQ(ServiceAdvertiser::start(row.name, 15025, row.txt, problem), nullptr);
    EXPECT_THAT(problem, HasSubstr("the Avahi daemon cannot announce '" + row.name + "'"));
    EXPECT_THAT(problem, HasSubstr(row.reason));
}

// Two rows sit past a DNS limit: 64 x's are one byte more than a label's 63, and "SerialNumber="
// with 250 digits makes 13 + 250 = 263 bytes, more than the 255 of a TXT record. The record's row
// has a valid name, so only the record can be the cause.
INSTANTIATE_TEST_SUITE_P(
    Rows, OnAvahiRefused,
    ::testing::Values(Refusal{"empty_name", "", {}, "Invalid service name"},
                      Refusal{
                          "name_past_a_label", std::string(64, 'x'), {}, "Invalid service name"},
                      Refusal{"record_past_255_bytes",
                              "Korvan simulated on korvan-test",
                              {"SerialNumber=" + std::string(250, '7')},
                              "Invalid"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

} // namespace
