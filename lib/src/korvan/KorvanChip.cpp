#include <korvan/KorvanChip.hpp>

#include <boost/optional.hpp>

#include <cctype>
#include <optional>
#include <string>

namespace korvan::chip {

using boost::property_tree::ptree;
using chip_tools::errcode::errcode_t;

namespace {

// Numbers in the register map are decimal from 0 to 255, white space around them allowed;
// anything else (a sign, 0x10, 300) counts as missing.
boost::optional<unsigned char> read_byte(const ptree& node, const std::string& path)
{
    const auto text = node.get_optional<std::string>(ptree::path_type(path, '.'));
    if (!text)
        return boost::none;
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = text->begin();
    auto last = text->end();
    while (first != last && is_space(*first))
        ++first;
    while (last != first && is_space(*(last - 1)))
        --last;
    if (first == last)
        return boost::none;
    unsigned value = 0;
    for (auto digit = first; digit != last; ++digit) {
        if (!std::isdigit(static_cast<unsigned char>(*digit)))
            return boost::none;
        value = value * 10 + (*digit - '0');
        if (value > 255)
            return boost::none;
    }
    return static_cast<unsigned char>(value);
}

errcode_t refuse(std::string* problem, const std::string& why)
{
    if (problem)
        *problem = why;
    return chip_tools::errcode::wrong_file_format;
}

// What the SPI word or the register's width cannot hold; nothing when the register fits.
std::optional<std::string> misfit(const Register& reg, unsigned capacity)
{
    const std::string name = reg.name();
    if (reg.command() > MAX_COMMAND)
        return "register " + name + " has command " + std::to_string(reg.command()) +
               ", more than " + std::to_string(MAX_COMMAND) + ", the most the SPI word's " +
               std::to_string(SPI_COMMAND_BITS) + " command bits hold";
    const std::string of_capacity = ", more than the capacity of " + std::to_string(capacity);
    unsigned taken = 0;
    for (const auto& [field, width] : reg.fields()) {
        const std::string field_of = "field " + field + " of register " + name;
        if (width == 0)
            return field_of + " has length 0";
        if (width > capacity)
            return field_of + " has length " + std::to_string(width) + of_capacity;
        taken += width;
    }
    if (taken > capacity)
        return "the fields of register " + name + " take " + std::to_string(taken) + " bits" +
               of_capacity;
    return std::nullopt;
}

} // namespace

Register::Register(const std::string& name)
    : name_(name), command_(static_cast<unsigned char>(CommandCode::none))
{
}

std::optional<Register::FieldSpan> Register::field(const std::string& name) const
{
    unsigned lowest_bit = 0;
    for (const auto& [field_name, width] : fields_) {
        if (field_name == name)
            return FieldSpan{lowest_bit, width};
        lowest_bit += width;
    }
    return std::nullopt;
}

errcode_t Register::load(const ptree& registers_node)
{
    const auto command = read_byte(registers_node, name_ + ".<xmlattr>.command");
    if (!command)
        return chip_tools::errcode::wrong_file_format;
    command_ = *command;
    const auto element = registers_node.get_child_optional(ptree::path_type(name_, '.'));
    if (!element)
        return chip_tools::errcode::wrong_file_format;
    return load_fields(*element);
}

errcode_t Register::load_fields(const ptree& register_node)
{
    fields_.clear();
    const auto fields = register_node.get_child_optional("fields");
    if (!fields)
        return chip_tools::errcode::success;
    // Every child is a field, whatever its tag; an attribute or a comment inside the fields
    // element has no name and so fails the load.
    for (const auto& child : *fields) {
        const ptree& field = child.second;
        const auto name = field.get_optional<std::string>("<xmlattr>.name");
        const auto length = read_byte(field, "<xmlattr>.length");
        if (!name || !length)
            return chip_tools::errcode::wrong_file_format;
        fields_.emplace_back(*name, *length);
    }
    return chip_tools::errcode::success;
}

Chip::Chip()
    : registers{&ref, &lfm1, &cint, &lfm2, &frac, &lfm3, &cmod,
                &prw, &ctr1, &pra,  &ctr2, &ctr3, &read}
{
}

errcode_t Chip::load(const ptree& registers_node, std::string* problem)
{
    const unsigned char capacity =
        read_byte(registers_node, "<xmlattr>.capacity").value_or(DEFAULT_CAPACITY);
    if (capacity > SPI_DATA_BITS)
        return refuse(problem, "capacity " + std::to_string(capacity) + " is more than the " +
                                   std::to_string(SPI_DATA_BITS) + " data bits of the SPI word");
    capacity_ = capacity;
    for (Register* reg : registers) {
        if (const errcode_t code = reg->load(registers_node))
            return code;
        if (const auto why = misfit(*reg, capacity_))
            return refuse(problem, *why);
    }
    for (auto later = registers.begin(); later != registers.end(); ++later)
        for (auto earlier = registers.begin(); earlier != later; ++earlier)
            if ((*earlier)->command() == (*later)->command())
                return refuse(problem, "registers " + (*earlier)->name() + " and " +
                                           (*later)->name() + " both have command " +
                                           std::to_string((*later)->command()));
    return chip_tools::errcode::success;
}

} // namespace korvan::chip
