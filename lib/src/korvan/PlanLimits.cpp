#include <korvan/PlanLimits.hpp>

#include <cctype>
#include <string>

namespace korvan::chip {

using boost::property_tree::ptree;
using chip_tools::errcode::errcode_t;
namespace errcode = chip_tools::errcode;

namespace {

constexpr int HZ_DECIMALS = 6; // MHz with six decimals is a whole number of Hz
// Far above any synthesizer, far below what 64 bits hold.
constexpr std::uint64_t MAX_HZ = 1'000'000'000'000'000ULL;

std::string trimmed(const std::string& text)
{
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = text.begin();
    auto last = text.end();
    while (first != last && is_space(*first))
        ++first;
    while (last != first && is_space(*(last - 1)))
        --last;
    return std::string(first, last);
}

// "2000", "0.5", "2400.000001": digits, at most one point, at most six decimals.
std::optional<std::uint64_t> parse_mhz(const std::string& raw)
{
    const std::string text = trimmed(raw);
    std::uint64_t hz = 0;
    int decimals = -1;
    bool any_digit = false;
    for (char c : text) {
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c)) || decimals == HZ_DECIMALS)
            return std::nullopt;
        any_digit = true;
        hz = hz * 10 + static_cast<std::uint64_t>(c - '0');
        if (decimals >= 0)
            ++decimals;
        if (hz > MAX_HZ)
            return std::nullopt;
    }
    if (!any_digit)
        return std::nullopt;
    for (int d = decimals < 0 ? 0 : decimals; d < HZ_DECIMALS; ++d)
        hz *= 10;
    if (hz > MAX_HZ)
        return std::nullopt;
    return hz;
}

std::optional<std::uint32_t> parse_count(const std::string& raw)
{
    const std::string text = trimmed(raw);
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

// An absent element leaves the limit absent; a present one must be a frequency.
bool read_mhz(const ptree& limits, const char* key, std::optional<std::uint64_t>& hz)
{
    const auto text = limits.get_optional<std::string>(key);
    if (!text)
        return true;
    hz = parse_mhz(*text);
    return hz.has_value();
}

} // namespace

errcode_t PlanLimits::load(const ptree& stand_node)
{
    PlanLimits read;
    const auto limits = stand_node.get_child_optional("PllLimits");
    if (limits) {
        if (!read_mhz(*limits, "VcoMinMHz", read.vco_min_hz) ||
            !read_mhz(*limits, "VcoMaxMHz", read.vco_max_hz) ||
            !read_mhz(*limits, "PfdMaxMHz", read.pfd_max_hz))
            return errcode::wrong_file_format;
        for (const auto& [tag, child] : *limits) {
            if (tag != "Prescaler")
                continue;
            const auto pre = parse_count(child.get("<xmlattr>.pre", std::string()));
            const auto min_int = parse_count(child.get("<xmlattr>.MinInt", std::string()));
            if (!pre || !min_int)
                return errcode::wrong_file_format;
            read.min_int_by_pre[*pre] = *min_int;
        }
    }
    *this = read;
    return errcode::success;
}

} // namespace korvan::chip
