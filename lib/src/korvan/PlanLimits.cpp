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

// An absent element or attribute leaves the limit absent; a present one must be a number of
// its kind.
template <class T> bool read_limit(const ptree& node, const char* key,
                                   std::optional<T> (*parse)(const std::string&),
                                   std::optional<T>& value)
{
    const auto text = node.get_optional<std::string>(key);
    if (!text)
        return true;
    value = parse(*text);
    return value.has_value();
}

// One Prescaler entry: its PRE choice and at least one of its limits.
bool read_prescaler(const ptree& entry, PlanLimits& read)
{
    const auto pre = parse_count(entry.get("<xmlattr>.pre", std::string()));
    std::optional<std::uint32_t> min_int;
    std::optional<std::uint64_t> max_hz;
    if (!pre || !read_limit(entry, "<xmlattr>.MinInt", parse_count, min_int) ||
        !read_limit(entry, "<xmlattr>.MaxMHz", parse_mhz, max_hz) || (!min_int && !max_hz))
        return false;
    if (min_int)
        read.min_int_by_pre[*pre] = *min_int;
    if (max_hz)
        read.max_hz_by_pre[*pre] = *max_hz;
    return true;
}

// Which limit that reads well is out of range, with the values as the file writes them;
// nothing when none is.
std::optional<std::string> out_of_range(const ptree& limits, const PlanLimits& read)
{
    const auto as_written = [&limits](const char* key) {
        return std::string(key) + " " + trimmed(limits.get<std::string>(key));
    };
    if (read.vco_min_hz && read.vco_max_hz && *read.vco_min_hz >= *read.vco_max_hz)
        return as_written("VcoMinMHz") + " is not below " + as_written("VcoMaxMHz");
    if (read.pfd_max_hz == 0u)
        return as_written("PfdMaxMHz") + " is not above 0";
    return std::nullopt;
}

} // namespace

errcode_t PlanLimits::load(const ptree& stand_node, std::string* problem)
{
    PlanLimits read;
    const auto limits = stand_node.get_child_optional("PllLimits");
    if (limits) {
        if (!read_limit(*limits, "VcoMinMHz", parse_mhz, read.vco_min_hz) ||
            !read_limit(*limits, "VcoMaxMHz", parse_mhz, read.vco_max_hz) ||
            !read_limit(*limits, "PfdMaxMHz", parse_mhz, read.pfd_max_hz))
            return errcode::wrong_file_format;
        for (const auto& [tag, child] : *limits)
            if (tag == "Prescaler" && !read_prescaler(child, read))
                return errcode::wrong_file_format;
        if (const auto why = out_of_range(*limits, read)) {
            if (problem)
                *problem = *why;
            return errcode::wrong_file_format;
        }
    }
    *this = read;
    return errcode::success;
}

PlanLimits PlanLimits::only_prescalers_below(unsigned count) const
{
    PlanLimits limits = *this;
    limits.min_int_by_pre.erase(limits.min_int_by_pre.lower_bound(count),
                                limits.min_int_by_pre.end());
    limits.max_hz_by_pre.erase(limits.max_hz_by_pre.lower_bound(count), limits.max_hz_by_pre.end());
    return limits;
}

} // namespace korvan::chip
