#pragma once

#include "setup/BenchConfigurations.hpp"
#include "support/RecordingLab.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The bench singleton configured from the shipped configuration and connected to a simulated
// lab of its own, with the board's journal and the instruments' records on; disconnected again
// when the test ends.
class SimulatedStand {
public:
    // edit changes the shipped configuration before the bench reads it.
    explicit SimulatedStand(const std::function<void(boost::property_tree::ptree&)>& edit = nullptr)
    {
        std::string config = shipped_config();
        if (edit) {
            boost::property_tree::ptree tree;
            EXPECT_EQ(korvan::Stand::read_configuration(config, tree),
                      chip_tools::errcode::success);
            edit(tree);
            config = folder_.path("Stand.xml");
            boost::property_tree::write_xml(config, tree);
        }
        record_instruments(*lab_);
        korvan::Stand& bench = stand();
        EXPECT_EQ(korvan::controller::simulated_configuration(config, lab_)(bench),
                  chip_tools::errcode::success);
        EXPECT_EQ(bench.connect(), chip_tools::errcode::success);
        // An instrument that was asked its identity got *CLS last, a write it records on its
        // own thread: a test that clears the records must not see it arrive afterwards.
        for (auto [instrument, state] :
             {std::pair{static_cast<korvan::sim::ScpiServer*>(&lab_->generator()),
                        bench.generator_state()},
              {&lab_->multimeter(), bench.multimeter_state()}})
            if (!state.identity.empty()) {
                EXPECT_TRUE(wait_until([instrument = instrument] {
                    const auto commands = instrument->commands();
                    return std::find(commands.begin(), commands.end(), "*CLS") != commands.end();
                }));
            }
        lab_->board()->set_journal_enabled(true);
        lab_->board()->clear_journal();
    }

    ~SimulatedStand() { stand().disconnect(); }

    // The generator at mhz with its output on, set through the bench as a script sets it: the
    // chip's reference, which a fresh lab does not have.
    static void feed_reference(double mhz)
    {
        EXPECT_EQ(stand().set_frequency(mhz), chip_tools::errcode::success);
        EXPECT_EQ(stand().gen_power(true), chip_tools::errcode::success);
    }

    static std::string shipped_config() { return std::string(KORVAN_CONFIG_DIR) + "/Stand.xml"; }
    static korvan::Stand& stand() { return *korvan::Stand::instance(); }
    korvan::sim::SimulatedBench& lab() { return *lab_; }
    korvan::sim::SimulatedBoard& board() const { return *lab_->board(); }
    korvan::sim::SimulatedChip& chip() { return lab_->chip(); }

    // The SPI words the board was asked to write since the journal was last cleared, as
    // "command data" pairs in order: {0x8, 0x00600} for CTR1 with 0x600.
    struct Word {
        unsigned command;
        std::uint32_t data;
        bool operator==(const Word& other) const
        {
            return command == other.command && data == other.data;
        }
    };
    std::vector<Word> written_words() const
    {
        const std::string prefix = "bulk out 01: 03 ";
        std::vector<Word> words;
        for (const std::string& line : lab_->board()->journal()) {
            if (line.rfind(prefix, 0) != 0)
                continue;
            std::istringstream bytes(line.substr(prefix.size()));
            std::uint32_t low = 0, middle = 0, high = 0;
            bytes >> std::hex >> low >> middle >> high;
            const std::uint32_t word = low | middle << 8 | high << 16;
            words.push_back({word >> 20, word & 0xFFFFF});
        }
        return words;
    }

private:
    TempFolder folder_;
    std::shared_ptr<korvan::sim::SimulatedBench> lab_ =
        std::make_shared<korvan::sim::SimulatedBench>();
};

inline void PrintTo(const SimulatedStand::Word& word, std::ostream* out)
{
    *out << "{" << word.command << ", 0x" << std::hex << word.data << std::dec << "}";
}
