#include "FuzzCheck.hpp"
#include "MemoryFile.hpp"

#include <korvan/KorvanChip.hpp>
#include <korvan/PlanLimits.hpp>
#include <korvan/Stand.hpp>

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace errcode = chip_tools::errcode;
using boost::property_tree::ptree;

namespace {

bool same_map(const korvan::chip::Chip& a, const korvan::chip::Chip& b)
{
    // Equal sizes must be settled first, as the loop indexes both lists with one counter: with 3
    // registers against 2, b.registers[2] would be out of range. Order counts too, since registers
    // are compared by position.
    if (a.capacity() != b.capacity() || a.registers.size() != b.registers.size())
        return false;
    for (std::size_t i = 0; i < a.registers.size(); ++i) {
        const korvan::chip::Register& x = *a.registers[i];
        const korvan::chip::Register& y = *b.registers[i];
        if (x.name() != y.name() || x.command() != y.command() || x.fields() != y.fields())
            return false;
    }
    return true;
}

// A write goes to one register only: no command is two registers'.
bool distinct_commands(const korvan::chip::Chip& chip)
{
    // insert() reports false for a value already present, so commands 1, 2, 1 fail at the third
    // register; an empty map passes.
    std::set<unsigned char> commands;
    for (const korvan::chip::Register* reg : chip.registers)
        if (!commands.insert(reg->command()).second)
            return false;
    return true;
}

// What every write relies on: the map fits the SPI word, each field in its register.
bool fits_the_spi_word(const korvan::chip::Chip& chip)
{
    if (chip.capacity() > korvan::chip::SPI_DATA_BITS)
        return false;
    for (const korvan::chip::Register* reg : chip.registers) {
        unsigned taken = 0;
        for (const auto& field : reg->fields()) {
            if (field.second == 0)
                return false;
            taken += field.second;
        }
        if (reg->command() > korvan::chip::MAX_COMMAND || taken > chip.capacity())
            return false;
    }
    return true;
}

// A plan can stay within the limits.
bool meetable(const korvan::chip::PlanLimits& limits)
{
    return !(limits.vco_min_hz && limits.vco_max_hz && *limits.vco_min_hz >= *limits.vco_max_hz) &&
           limits.pfd_max_hz != 0u;
}

bool same_limits(const korvan::chip::PlanLimits& a, const korvan::chip::PlanLimits& b)
{
    return a.vco_min_hz == b.vco_min_hz && a.vco_max_hz == b.vco_max_hz &&
           a.pfd_max_hz == b.pfd_max_hz && a.min_int_by_pre == b.min_int_by_pre &&
           a.max_hz_by_pre == b.max_hz_by_pre;
}

} // namespace

// Reading and configuring read settings only: nothing here opens a socket or a USB device.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input("configuration");
    ptree tree;
    // The bench's own reader, bounds and all: text nested deep enough would take the parser's
    // stack without them.
    const errcode::errcode_t read =
        korvan::Stand::read_configuration(input.write(data, size), tree);
    FUZZ_CHECK(read == errcode::success || read == errcode::wrong_file_format);
    if (read != errcode::success)
        return 0;

    korvan::Stand& stand = *korvan::Stand::instance();
    const errcode::errcode_t configured = stand.configure(tree);
    FUZZ_CHECK(configured == errcode::success || configured == errcode::wrong_file_format);

    // The map and the limits on their own, also from a document that is not a whole bench
    // (the register fixtures hold a bare Registers element).
    for (const char* path : {"stand.Registers", "Registers"}) {
        const auto registers = tree.get_child_optional(path);
        if (!registers)
            continue;
        korvan::chip::Chip chip;
        const errcode::errcode_t loaded = chip.load(*registers);
        FUZZ_CHECK(loaded == errcode::success || loaded == errcode::wrong_file_format);
        if (loaded == errcode::success)
            FUZZ_CHECK(distinct_commands(chip) && fits_the_spi_word(chip));
        if (configured == errcode::success && path == std::string("stand.Registers")) {
            FUZZ_CHECK(loaded == errcode::success);
            FUZZ_CHECK(same_map(chip, stand.registers_));
        }
    }
    if (const auto bench = tree.get_child_optional("stand")) {
        korvan::chip::PlanLimits limits;
        const errcode::errcode_t loaded = limits.load(*bench);
        if (loaded == errcode::success)
            FUZZ_CHECK(meetable(limits));
        if (configured == errcode::success) {
            FUZZ_CHECK(loaded == errcode::success);
            FUZZ_CHECK(same_limits(limits, stand.plan_limits));
        }
    }
    return 0;
}
