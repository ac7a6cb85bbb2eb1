#include "support/ScpiClient.hpp"

#include <korvan/sim/ScpiServer.hpp>
#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using korvan::sim::Dialect;
using korvan::sim::ScpiServer;
using korvan::sim::SimulatedChip;
using korvan::sim::SimulatedGenerator;
using korvan::sim::testing::ScpiClient;

constexpr const char* NO_ERROR = "0,\"No error\"";
constexpr const char* UNDEFINED = "-113,\"Undefined header\"";
constexpr const char* IDENTITY = "Simulated,RF Generator,0,1.0";
constexpr const char* OVERLONG = "-100,\"Command error;line longer than 65536 bytes\"";

class Connections : public ::testing::Test {
protected:
    SimulatedChip chip;
    SimulatedGenerator generator{chip, Dialect::scpi};
};

TEST_F(Connections, EachHasItsOwnErrorQueueButTheSettingsAreShared)
{
    ScpiClient first(generator.port());
    ScpiClient second(generator.port());
    ASSERT_TRUE(first.send_line("BOGUS;FREQ 1 THz"));
    ASSERT_EQ(first.ask("*OPC?"), "1");
    EXPECT_EQ(second.ask("SYST:ERR?"), NO_ERROR);
    EXPECT_EQ(second.ask("*ESR?"), "0");
    EXPECT_EQ(first.ask("*ESR?"), "32");
    EXPECT_EQ(first.ask("SYST:ERR?;SYST:ERR?"),
              std::string(UNDEFINED) + ";-131,\"Invalid suffix\"");

    ASSERT_EQ(second.ask("FREQ 2 GHz;*OPC?"), "1");
    EXPECT_EQ(first.ask("FREQ?"), "2e+09");
    // A new connection starts with an empty queue, whatever the ones before it left.
    ASSERT_TRUE(first.send_line("BOGUS"));
    ASSERT_EQ(first.ask("*OPC?"), "1");
    ScpiClient third(generator.port());
    EXPECT_EQ(third.ask("SYST:ERR?"), NO_ERROR);
}

TEST_F(Connections, AnUnknownQueryAnswersNothingAndTheNextReplyIsItsOwn)
{
    ScpiClient client(generator.port());
    ASSERT_TRUE(client.send_line("BOGUS?"));
    ASSERT_TRUE(client.send_line("FREQ:BOGUS?"));
    EXPECT_EQ(client.ask("*IDN?"), IDENTITY);
    EXPECT_EQ(client.ask("SYST:ERR?;SYST:ERR?;SYST:ERR?"),
              std::string(UNDEFINED) + ";" + UNDEFINED + ";" + NO_ERROR);
}

TEST_F(Connections, ALineUpToTheBoundIsReadAndALongerOneIsACommandError)
{
    struct Case {
        const char* name;
        std::size_t length;
        const char* error;
    };
    const Case cases[] = {
        {"at the bound: read, no such header", ScpiServer::MAX_LINE_BYTES, UNDEFINED},
        {"a byte past it", ScpiServer::MAX_LINE_BYTES + 1, OVERLONG},
        {"ten times as long", 10 * ScpiServer::MAX_LINE_BYTES, OVERLONG},
    };
    ScpiClient client(generator.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.send_line(std::string(c.length, 'A')));
        // One error for the line, and the connection reads on from the next one.
        EXPECT_EQ(client.ask("SYST:ERR?;SYST:ERR?"), std::string(c.error) + ";" + NO_ERROR);
        EXPECT_EQ(client.ask("*IDN?"), IDENTITY);
    }
}

TEST(DriverTexts, ALongerLineIsRejectedAndTheNextOneServed)
{
    SimulatedChip chip;
    SimulatedGenerator generator(chip);
    generator.set_recording(true);
    ScpiClient client(generator.port());
    ASSERT_TRUE(client.command(std::string(ScpiServer::MAX_LINE_BYTES + 1, ':')));
    ASSERT_TRUE(client.command("*IDN?"));
    EXPECT_EQ(client.read_line(), std::string(IDENTITY) + "\n");
    const std::vector<std::string> errors = generator.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("longer than 65536 bytes"), std::string::npos) << errors[0];
    // In the driver's texts SCPI is a stranger: no answer comes before the identity's.
    ASSERT_TRUE(client.command("SYST:ERR?"));
    ASSERT_TRUE(client.command("*IDN?"));
    EXPECT_EQ(client.read_line(), std::string(IDENTITY) + "\n");
}

// Three clients at once, each asking its own kind of question many times over, several in
// flight at a time: every reply must be the answer to its own question.
TEST_F(Connections, ThreeClientsAtOnceEachGetTheirOwnReplies)
{
    constexpr int ROUNDS = 300;
    constexpr int IN_FLIGHT = 4;
    struct Asker {
        const char* line;
        const char* reply;
    };
    const Asker askers[] = {
        {"*IDN?", "Simulated,RF Generator,0,1.0\n"},
        {"BOGUS;SYST:ERR?", "-113,\"Undefined header\"\n"},
        {"FREQ?", "1e+08\n"},
    };
    std::vector<int> wrong(std::size(askers), 0);
    std::vector<int> answered(std::size(askers), 0);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < std::size(askers); ++k) {
        threads.emplace_back([&, k] {
            ScpiClient client(generator.port());
            std::string burst;
            for (int i = 0; i < IN_FLIGHT; ++i)
                burst += std::string(askers[k].line) + "\n";
            for (int round = 0; round < ROUNDS / IN_FLIGHT; ++round) {
                if (!client.send(burst))
                    return;
                for (int i = 0; i < IN_FLIGHT; ++i) {
                    const std::optional<std::string> reply = client.read_line();
                    if (!reply)
                        return;
                    ++answered[k];
                    if (*reply != askers[k].reply)
                        ++wrong[k];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t k = 0; k < std::size(askers); ++k) {
        SCOPED_TRACE(askers[k].line);
        EXPECT_EQ(answered[k], ROUNDS);
        EXPECT_EQ(wrong[k], 0);
    }
}

} // namespace
