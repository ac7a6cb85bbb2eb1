#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvan::chip {

// Every SPI word the chip takes: a command in its top four bits above twenty data bits.
constexpr unsigned SPI_COMMAND_BITS = 4;
constexpr unsigned SPI_DATA_BITS = 20;
constexpr unsigned MAX_COMMAND = (1u << SPI_COMMAND_BITS) - 1;

// The chip's register command numbers, as the chip's datasheet assigns them. The register map
// takes each register's command from the configuration, which normally repeats these.
enum class CommandCode : int {
    none = -1,
    ref = 0,
    lfm1 = 1,
    cint = 2,
    lfm2 = 3,
    frac = 4,
    lfm3 = 5,
    cmod = 6,
    prw = 7,
    ctr1 = 8,
    pra = 9,
    ctr2 = 10,
    ctr3 = 12,
    read = 14,
};

// One register: its name (also its element's tag in the configuration), its command code and
// its bit fields, the first one at the least significant end.
class Register {
public:
    using Fields = std::vector<std::pair<std::string, unsigned char>>;

    explicit Register(const std::string& name);

    // Reads this register from the "Registers" element; a second load replaces the fields.
    chip_tools::errcode::errcode_t load(const boost::property_tree::ptree& registers_node);

    // Where a field lies in the register's 32-bit word, and the arithmetic of values in it.
    // Bits a field would have at 32 or above are not in the word: they read as 0 and are
    // never written.
    struct FieldSpan {
        unsigned lowest_bit;
        unsigned width;

        // The largest value the field holds; a field as wide as the word or wider holds every
        // 32-bit value.
        std::uint32_t maximum() const;
        // The field's value in word.
        std::uint32_t value_in(std::uint32_t word) const;
        // word with the field set to value and every other bit kept; a value wider than the
        // field is cut to the field's width, so it never reaches a neighbour.
        std::uint32_t with_value(std::uint32_t word, std::uint32_t value) const;
    };

    std::string name() const { return name_; }
    Fields fields() const { return fields_; }
    // The field of this name; nothing when the register has none.
    std::optional<FieldSpan> field(const std::string& name) const;
    unsigned char command() const { return command_; }

private:
    chip_tools::errcode::errcode_t load_fields(const boost::property_tree::ptree& register_node);

    std::string name_;
    unsigned char command_;
    Fields fields_;
};

// The thirteen registers of the chip. registers points into the object itself, so a map is
// neither copied nor moved.
struct Chip {
    Register ref{"ref"};
    Register lfm1{"lfm1"};
    Register cint{"int"};
    Register lfm2{"lfm2"};
    Register frac{"frac"};
    Register lfm3{"lfm3"};
    Register cmod{"mod"};
    Register prw{"prw"};
    Register ctr1{"ctr1"};
    Register pra{"pra"};
    Register ctr2{"ctr2"};
    Register ctr3{"ctr3"};
    Register read{"read"};
    // Load order and the order in which the panels list the registers.
    std::vector<Register*> registers;

    Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // Reads the register width and every register; the first failure ends the load. What the
    // SPI word cannot carry fails it too (a width above its data bits, a command above its
    // command bits), as do fields of no width or past the width, and two registers on one
    // command, as a write to the one would land in the other; problem, when given, then says
    // which element and values.
    chip_tools::errcode::errcode_t load(const boost::property_tree::ptree& registers_node,
                                        std::string* problem = nullptr);
    unsigned char capacity() const { return capacity_; }
    // The largest data word a register holds: capacity bits set, the whole 32-bit word at most.
    std::uint32_t word_max() const;

private:
    static constexpr unsigned char DEFAULT_CAPACITY = 20;
    unsigned char capacity_ = DEFAULT_CAPACITY;
};

} // namespace korvan::chip
