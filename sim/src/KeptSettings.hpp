#pragma once

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/Parameters.hpp>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace korvan::sim {

// The bounds a numeric setting takes, both included.
struct NumberRange {
    double least;
    double most;
};

// Adds commands for settings an instrument keeps and answers back: each pattern gets its setter,
// which checks its one parameter and changes nothing when it fails, and its query. The values
// live in the instrument, guarded by its mutex; changed, when given, runs after each change with
// the mutex still held.
class KeptSettings {
public:
    using Changed = std::function<void()>;

    KeptSettings(chip_tools::scpi::CommandTree& tree, std::mutex& mutex);

    // ON, OFF, 1 or 0; answered 1 or 0.
    void add_switch(std::string_view pattern, bool& value, Changed changed = {});

    // A number within range, with one of the suffixes (a table that outlives the tree) or none;
    // out of range is -222.
    void add_number(std::string_view pattern, double& value, NumberRange range,
                    const chip_tools::scpi::Suffix* suffixes, std::size_t count,
                    Changed changed = {});

    template <std::size_t N>
    void add_number(std::string_view pattern, double& value, NumberRange range,
                    const chip_tools::scpi::Suffix (&suffixes)[N], Changed changed = {})
    {
        add_number(pattern, value, range, suffixes, N, std::move(changed));
    }

    // One of choices, mnemonics as SCPI writes them with an optional numeric suffix
    // ("INTernal2" takes INT2 and INTERNAL2); value holds the short form, as the query answers
    // it ("INT2").
    void add_choice(std::string_view pattern, std::string& value,
                    std::initializer_list<const char*> choices, Changed changed = {});

private:
    chip_tools::scpi::CommandTree& tree_;
    std::mutex& mutex_;
};

} // namespace korvan::sim
