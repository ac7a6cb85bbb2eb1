// The VXI-11 server in this process over loopback, called through libtirpc as VXI-11's clients
// call, in front of the simulated instruments' command trees.

#include "support/WaitUntil.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>
#include <korvan/vxi11/CoreClient.hpp>
#include <korvan/vxi11/ScpiSessions.hpp>
#include <korvan/vxi11/Vxi11Server.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using korvan::vxi11::CoreClient;
using korvan::vxi11::ErrorCode;
using korvan::vxi11::Vxi11Server;
using ::testing::HasSubstr;
namespace procedure = korvan::vxi11::procedure;

constexpr char GENERATOR_IDN[] = "Simulated,RF Generator,0,1.0\n";
constexpr char MULTIMETER_IDN[] = "Simulated,Multimeter,0,1.0\n";
constexpr char NO_ERROR[] = "0,\"No error\"\n";
constexpr char UNDEFINED[] = "-113,\"Undefined header\"\n";

constexpr std::int32_t code(ErrorCode error) { return static_cast<std::int32_t>(error); }

korvan::vxi11::Device device_of(const std::string& name,
                                const korvan::sim::ScpiInstrument& instrument)
{
    return {name, korvan::vxi11::scpi_sessions(
                      [&instrument](std::string_view line, chip_tools::scpi::Status& status) {
                          return instrument.execute(line, status);
                      })};
}

class Vxi11ServerTest : public ::testing::Test {
protected:
    Vxi11ServerTest()
        : generator_(chip_, korvan::sim::Dialect::scpi),
          multimeter_(chip_, korvan::sim::Dialect::scpi),
          server_({device_of("inst0", generator_), device_of("inst1", multimeter_)},
                  [this](const std::string& line) {
                      std::lock_guard<std::mutex> hold(log_mutex_);
                      log_ += line + "\n";
                  })
    {
    }

    void SetUp() override { ASSERT_EQ(server_.start("127.0.0.1", 0), ""); }

    std::unique_ptr<CoreClient> client()
    {
        auto made = std::make_unique<CoreClient>(server_.port());
        EXPECT_TRUE(made->connected());
        return made;
    }

    // A link to device on client; 0 when refused.
    static std::int32_t link(CoreClient& client, const std::string& device = "inst0")
    {
        const CoreClient::Created created = client.create_link(device);
        EXPECT_EQ(created.error, 0) << device;
        return created.lid;
    }

    std::string log() const
    {
        std::lock_guard<std::mutex> hold(log_mutex_);
        return log_;
    }

    korvan::sim::SimulatedChip chip_;
    korvan::sim::SimulatedGenerator generator_;
    korvan::sim::SimulatedMultimeter multimeter_;
    mutable std::mutex log_mutex_;
    std::string log_;
    Vxi11Server server_;
};

TEST_F(Vxi11ServerTest, EachDeviceAnswersItsOwnQueries)
{
    auto caller = client();
    const std::int32_t generator = link(*caller, "inst0");
    // Device names are matched in any case, as VISA's resource names are.
    const std::int32_t multimeter = link(*caller, "INST1");
    EXPECT_NE(generator, multimeter);
    EXPECT_EQ(caller->query(generator, "*IDN?"), GENERATOR_IDN);
    EXPECT_EQ(caller->query(multimeter, "*IDN?\n"), MULTIMETER_IDN);
    // A write that sets, then a query of what it set: the state is the instrument's.
    EXPECT_EQ(caller->write(generator, "FREQ 12.5 MHz\r\n"), 0);
    EXPECT_EQ(caller->query(generator, "FREQ?"), "1.25e+07\n");
    EXPECT_EQ(generator_.frequency_hz(), 12.5e6);
    EXPECT_EQ(server_.links(), 2u);
}

TEST_F(Vxi11ServerTest, AReadEndsAtTheRequestedCountTheTermCharacterOrTheReplies)
{
    auto caller = client();
    const std::int32_t lid = link(*caller);
    ASSERT_EQ(caller->write(lid, "*IDN?\n*IDN?"), 0);
    const std::string both = std::string(GENERATOR_IDN) + GENERATOR_IDN;

    const CoreClient::Read first = caller->read(lid, 9);
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.reason, korvan::vxi11::REASON_REQUEST_COUNT);
    EXPECT_EQ(first.data, both.substr(0, 9));
    const CoreClient::Read to_term = caller->read(lid, 1000, ',');
    EXPECT_EQ(to_term.reason, korvan::vxi11::REASON_TERM_CHAR);
    EXPECT_EQ(to_term.data, both.substr(9, both.find(',', 9) + 1 - 9));
    const CoreClient::Read rest = caller->read(lid);
    EXPECT_EQ(rest.reason, korvan::vxi11::REASON_END);
    EXPECT_EQ(first.data + to_term.data + rest.data, both);
    // Nothing is left to give: the replies are all made by the writes before.
    EXPECT_EQ(caller->read(lid).error, code(ErrorCode::io_timeout));
}

TEST_F(Vxi11ServerTest, AMessageRunsLineByLineAndItsLastLineAtItsEnd)
{
    auto caller = client();
    const std::int32_t lid = link(*caller);
    // In pieces, as a client splits a message longer than maxRecvSize: nothing runs before a
    // line is whole.
    EXPECT_EQ(caller->write(lid, "*ID", false), 0);
    EXPECT_EQ(caller->read(lid).error, code(ErrorCode::io_timeout));
    EXPECT_EQ(caller->write(lid, "N?\nSYST:ER", false), 0);
    EXPECT_EQ(caller->read(lid).data, GENERATOR_IDN);
    EXPECT_EQ(caller->write(lid, "R?"), 0);
    EXPECT_EQ(caller->read(lid).data, NO_ERROR);
}

TEST_F(Vxi11ServerTest, ALineLongerThanTheBoundIsDroppedWhole)
{
    auto caller = client();
    const std::int32_t lid = link(*caller);
    const std::string overlong = "*IDN?" + std::string(Vxi11Server::MAX_LINE_BYTES, ' ');
    for (std::size_t sent = 0; sent < overlong.size(); sent += korvan::vxi11::MAX_DATA)
        ASSERT_EQ(caller->write(lid, overlong.substr(sent, korvan::vxi11::MAX_DATA), false), 0);
    EXPECT_EQ(caller->write(lid, "\n*IDN?"), 0);
    EXPECT_EQ(caller->read(lid).data, GENERATOR_IDN);
    EXPECT_THAT(log(), HasSubstr("a line longer than"));
}

TEST_F(Vxi11ServerTest, EachLinkHasItsOwnErrorQueueAndStatusByte)
{
    auto first = client();
    auto second = client();
    const std::int32_t mistaken = link(*first);
    const std::int32_t beside = link(*first);
    const std::int32_t elsewhere = link(*second);
    EXPECT_EQ(first->write(mistaken, "NO:SUCH:COMMAND"), 0);

    std::uint8_t status = 0;
    EXPECT_EQ(first->read_status_byte(mistaken, status), 0);
    EXPECT_EQ(status, chip_tools::scpi::Status::ERROR_QUEUE_NOT_EMPTY);
    EXPECT_EQ(first->read_status_byte(beside, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(first->query(beside, "SYST:ERR?"), NO_ERROR);
    EXPECT_EQ(second->query(elsewhere, "SYST:ERR?"), NO_ERROR);
    // A reply waiting shows in the status byte as a message available.
    EXPECT_EQ(first->write(mistaken, "SYST:ERR?"), 0);
    EXPECT_EQ(first->read_status_byte(mistaken, status), 0);
    EXPECT_EQ(status, 0x10);
    EXPECT_EQ(first->read(mistaken).data, UNDEFINED);
}

TEST_F(Vxi11ServerTest, ClearDropsTheRepliesNotReadAndTheLineUnderWayButNotTheErrors)
{
    auto caller = client();
    const std::int32_t lid = link(*caller);
    EXPECT_EQ(caller->write(lid, "NO:SUCH:COMMAND"), 0);
    EXPECT_EQ(caller->write(lid, "*IDN?"), 0);
    EXPECT_EQ(caller->write(lid, "*IDN", false), 0);
    EXPECT_EQ(caller->clear(lid), 0);
    EXPECT_EQ(caller->read(lid).error, code(ErrorCode::io_timeout));
    EXPECT_EQ(caller->query(lid, "SYST:ERR?"), UNDEFINED);
}

TEST_F(Vxi11ServerTest, ADestroyedLinkIsGoneAndANewOneStartsAfresh)
{
    auto caller = client();
    const std::int32_t old = link(*caller);
    EXPECT_EQ(caller->write(old, "NO:SUCH:COMMAND;*IDN?"), 0);
    EXPECT_EQ(caller->destroy_link(old), 0);
    EXPECT_EQ(caller->destroy_link(old), code(ErrorCode::invalid_link));
    EXPECT_EQ(caller->write(old, "*IDN?"), code(ErrorCode::invalid_link));
    EXPECT_EQ(caller->read(old).error, code(ErrorCode::invalid_link));

    const std::int32_t fresh = link(*caller);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(caller->read(fresh).error, code(ErrorCode::io_timeout));
    EXPECT_EQ(caller->query(fresh, "SYST:ERR?"), NO_ERROR);
    EXPECT_EQ(server_.links(), 1u);
}

TEST_F(Vxi11ServerTest, LinksAnswerOnlyTheirConnectionAndGoWithIt)
{
    auto owner = client();
    auto stranger = client();
    const std::int32_t lid = link(*owner);
    link(*owner);
    EXPECT_EQ(stranger->query(lid, "*IDN?"), std::nullopt);
    EXPECT_EQ(stranger->write(lid, "*IDN?"), code(ErrorCode::invalid_link));
    EXPECT_EQ(stranger->destroy_link(lid), code(ErrorCode::invalid_link));
    EXPECT_EQ(server_.links(), 2u);

    owner.reset();
    EXPECT_TRUE(wait_until([this] { return server_.links() == 0; }));
    EXPECT_THAT(log(), HasSubstr("closed with its connection"));
}

struct Refusal {
    const char* name;
    rpcproc_t procedure;
};

TEST_F(Vxi11ServerTest, WhatIsNotServedIsRefusedAsTheProtocolSays)
{
    auto caller = client();
    EXPECT_EQ(caller->create_link("inst7").error, code(ErrorCode::device_not_accessible));
    EXPECT_EQ(caller->create_link("inst0", true).error, code(ErrorCode::operation_not_supported));
    const std::int32_t lid = link(*caller);
    const Refusal refusals[] = {{"trigger", procedure::DEVICE_TRIGGER},
                                {"remote", procedure::DEVICE_REMOTE},
                                {"local", procedure::DEVICE_LOCAL}};
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(caller->generic(refusal.procedure, lid),
                  code(ErrorCode::operation_not_supported));
        EXPECT_EQ(caller->generic(refusal.procedure, lid + 1), code(ErrorCode::invalid_link));
    }
    // The link still works after them.
    EXPECT_EQ(caller->query(lid, "*IDN?"), GENERATOR_IDN);
}

TEST_F(Vxi11ServerTest, LinksBeyondTheBoundAreRefusedUntilOneGoes)
{
    auto caller = client();
    std::vector<std::int32_t> lids;
    for (std::size_t i = 0; i < Vxi11Server::MAX_LINKS; ++i)
        lids.push_back(link(*caller));
    EXPECT_EQ(caller->create_link("inst0").error, code(ErrorCode::out_of_resources));
    EXPECT_EQ(caller->destroy_link(lids.front()), 0);
    EXPECT_EQ(caller->create_link("inst0").error, 0);
}

TEST_F(Vxi11ServerTest, StopClosesTheConnectionsAndAnotherServerCanStartAfter)
{
    auto caller = client();
    const std::int32_t lid = link(*caller);
    server_.stop();
    EXPECT_EQ(caller->query(lid, "*IDN?"), std::nullopt);
    EXPECT_EQ(server_.links(), 0u);

    Vxi11Server next({device_of("inst0", multimeter_)}, {});
    ASSERT_EQ(next.start("127.0.0.1", 0), "");
    CoreClient again(next.port());
    EXPECT_EQ(again.query(link(again), "*IDN?"), MULTIMETER_IDN);
}

TEST_F(Vxi11ServerTest, OnlyOneServerAProcessAndABadAddressIsSaid)
{
    Vxi11Server second({device_of("inst0", generator_)}, {});
    EXPECT_THAT(second.start("127.0.0.1", 0), HasSubstr("another VXI-11 server"));
    server_.stop();
    EXPECT_THAT(second.start("not.an.address", 0), HasSubstr("is no IPv4 address"));
    EXPECT_EQ(second.start("127.0.0.1", 0), "");
}

} // namespace
