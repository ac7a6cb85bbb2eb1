#include "support/SimulatedFx2.hpp"

#include <korvan/ChipImage.hpp>
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using korvan::ChipImage;
using korvan::PlanWords;
using korvan::Stand;
using korvan::sim::SimulatedBoard;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using namespace chip_tools::errcode;
using Word = std::optional<std::uint32_t>;

namespace {

constexpr unsigned READ_SELECT = 14;

std::vector<Word> known_words(const ChipImage& image)
{
    const ChipImage::Words words = image.snapshot().words;
    return {words.begin(), words.end()};
}

const std::vector<Word> ALL_UNKNOWN(ChipImage::COMMANDS);

} // namespace

TEST(ChipImage, AnArmedChangeCallsEveryListenerOnceUntilArmedAgain)
{
    ChipImage image;
    int first = 0, second = 0;
    image.add_listener([&first] { ++first; });
    const ChipImage::ListenerId removed = image.add_listener([&second] { ++second; });

    image.record(3, 0x123);
    EXPECT_EQ(first, 0) << "not armed yet";
    image.arm();
    image.record(3, 0x456);
    image.forget(5);
    image.forget_all();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    image.remove_listener(removed);
    image.arm();
    image.record(1, 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(image.generation(), 5u);
}

TEST(ChipImage, HoldsTheLastWordPerCommandAndIgnoresNonCommands)
{
    ChipImage image;
    EXPECT_EQ(known_words(image), ALL_UNKNOWN);
    image.record(8, 0xABCDE);
    image.record(8, 0x600);
    image.record(0, 0);
    image.record(ChipImage::COMMANDS, 1);
    image.forget(0);
    EXPECT_EQ(image.word(8), Word(0x600));
    EXPECT_EQ(image.word(0), std::nullopt);
    EXPECT_EQ(image.snapshot().generation, 4u) << "the record of no command is no change";
    image.forget_all();
    EXPECT_EQ(known_words(image), ALL_UNKNOWN);
}

namespace {

// The bench singleton on a fresh simulated board, disconnected afterwards.
struct ImageBench : ::testing::Test {
    std::shared_ptr<SimulatedBoard> sim = std::make_shared<SimulatedBoard>();
    Stand& stand = *Stand::instance();
    ChipImage& image = stand.chip_image();

    ImageBench()
    {
        sim->set_renumeration_delay(std::chrono::milliseconds(5));
        stand.board.set_usb_backend(sim);
        EXPECT_EQ(stand.configure(simulated_stand_config()), success);
        EXPECT_EQ(stand.connect(), success);
    }

    ~ImageBench() override { stand.disconnect(); }
};

struct Feed {
    std::string name;
    std::function<errcode_t(Stand&)> operation;
    std::vector<std::pair<unsigned, std::uint32_t>> known;
};

} // namespace

TEST_F(ImageBench, EveryWriteAndReadOfTheBenchFeedsTheImage)
{
    unsigned int read = 0;
    const PlanWords plan{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Feed feeds[] = {
        {"plain write", [](Stand& s) { return s.write_register(4, 0x54321); }, {{4, 0x54321}}},
        {"write with read-back",
         [&read](Stand& s) { return s.write_register(6, 0x777, read); },
         {{6, 0x777}}},
        {"checked write", [](Stand& s) { return s.write_checked(9, 0x99); }, {{9, 0x99}}},
        {"named write", [](Stand& s) { return s.write_ctr2(0xC2); }, {{10, 0xC2}}},
        {"data beyond the word is not written",
         [](Stand& s) { return s.write_register(1, 0x1FFFFF); },
         {{1, 0xFFFFF}}},
        {"plan",
         [&](Stand& s) {
             std::size_t written = 0;
             return s.write_plan(plan, written);
         },
         {{0, 1}, {2, 2}, {6, 3}, {4, 4}, {8, 5}, {10, 6}, {12, 7}, {7, 8}, {9, 9}}},
        {"read: the register and the read register that selected it",
         [&read](Stand& s) { return s.read_register(2, read); },
         {{2, 0x2A2A2}, {READ_SELECT, 2}}},
    };
    for (const Feed& feed : feeds) {
        SCOPED_TRACE(feed.name);
        ASSERT_EQ(stand.connect(), success);
        sim->chip().set_register_value(2, 0x2A2A2);
        ASSERT_EQ(feed.operation(stand), success);
        std::vector<Word> expected = ALL_UNKNOWN;
        for (const auto& [command, word] : feed.known)
            expected[command] = word;
        EXPECT_EQ(known_words(image), expected);
    }
}

TEST_F(ImageBench, AFailedExchangeLeavesItsRegisterUnknownAndARefusalChangesNothing)
{
    ASSERT_EQ(stand.write_register(4, 0x1), success);
    ASSERT_EQ(stand.write_register(6, 0x2), success);
    sim->inject_fault(UsbStep::bulk_out, UsbFault::error);
    EXPECT_EQ(stand.write_register(4, 0x3), device_io_failed);
    EXPECT_EQ(stand.write_checked(6, 0x100000), incorrect_data_value);
    EXPECT_EQ(image.word(4), std::nullopt);
    EXPECT_EQ(image.word(6), Word(0x2));

    unsigned int read = 0;
    ASSERT_EQ(stand.read_register(6, read), success);
    sim->inject_fault(UsbStep::bulk_in, UsbFault::timeout);
    EXPECT_EQ(stand.read_register(6, read), device_io_failed);
    EXPECT_EQ(image.word(READ_SELECT), std::nullopt);
    EXPECT_EQ(image.word(6), Word(0x2)) << "the read never changed the register";
}

TEST_F(ImageBench, ConnectDisconnectAndResetLeaveEveryRegisterUnknown)
{
    const std::pair<std::string, std::function<errcode_t()>> forgetting[] = {
        {"connect", [this] { return stand.connect(); }},
        {"disconnect", [this] { return stand.disconnect(); }},
        {"reset", [this] { return stand.reset(); }},
    };
    for (const auto& [name, operation] : forgetting) {
        SCOPED_TRACE(name);
        ASSERT_EQ(stand.connect(), success);
        ASSERT_EQ(stand.write_register(8, 0x600), success);
        const std::uint64_t before = image.generation();
        ASSERT_EQ(operation(), success);
        EXPECT_EQ(known_words(image), ALL_UNKNOWN);
        EXPECT_GT(image.generation(), before);
    }
}

// Writers and readers on several threads, all on the same registers, while another thread
// holding the board compares the image with the chip: they agree whenever the board is free,
// which holds only if each change lands with its exchange, in the order of the exchanges.
TEST_F(ImageBench, ThreadsWritingAndReadingTheSameRegistersLeaveTheImageAsTheChip)
{
    constexpr unsigned COMMANDS[] = {0, 4, 8};
    const unsigned checked[] = {0, 4, 8, READ_SELECT};
    constexpr int THREADS = 4, ROUNDS = 1500;
    std::atomic<int> failures{0}, writers_left{THREADS}, disagreements{0};
    const auto disagree = [&] {
        int count = 0;
        for (unsigned command : checked)
            count += image.word(command).value_or(0) != sim->chip().register_value(command);
        return count;
    };
    std::thread checker([&] {
        while (writers_left > 0) {
            std::lock_guard<korvan::EvalBoard> hold(stand.board);
            disagreements += disagree();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            unsigned int read = 0;
            for (int round = 0; round < ROUNDS; ++round) {
                const unsigned command = COMMANDS[round % 3];
                const auto value = static_cast<unsigned int>(t << 16 | round);
                const errcode_t code = round % 4 == 0   ? stand.read_register(command, read)
                                       : round % 4 == 1 ? stand.write_register(command, value, read)
                                                        : stand.write_register(command, value);
                failures += code != success;
            }
            --writers_left;
        });
    for (std::thread& thread : threads)
        thread.join();
    checker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(disagree(), 0);
}
