#include "UsbPortPath.hpp"

#include <utility>

namespace korvan::fx2 {

namespace {

// The number that starts text at position, moving position past it: 1 to 255, no leading zero.
std::optional<std::uint8_t> number_at(const std::string& text, std::size_t& position)
{
    const std::size_t start = position;
    unsigned value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
           position - start < 3) {
        value = value * 10 + static_cast<unsigned>(text[position] - '0');
        ++position;
    }
    const bool more_digits =
        position < text.size() && text[position] >= '0' && text[position] <= '9';
    if (position == start || text[start] == '0' || more_digits || value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

UsbPortPath::UsbPortPath(std::uint8_t bus, std::vector<std::uint8_t> ports)
    : bus_(bus), ports_(std::move(ports))
{
}

std::optional<UsbPortPath> UsbPortPath::parse(const std::string& text)
{
    std::size_t position = 0;
    const std::optional<std::uint8_t> bus = number_at(text, position);
    if (!bus || position == text.size() || text[position] != '-')
        return std::nullopt;
    std::vector<std::uint8_t> ports;
    do {
        ++position; // past the '-' or '.'
        const std::optional<std::uint8_t> port = number_at(text, position);
        if (!port || ports.size() == MAX_DEPTH)
            return std::nullopt;
        ports.push_back(*port);
    } while (position < text.size() && text[position] == '.');
    if (position != text.size())
        return std::nullopt;
    return UsbPortPath(*bus, std::move(ports));
}

bool UsbPortPath::precedes(const std::string& a, const std::string& b)
{
    const std::optional<UsbPortPath> first = parse(a);
    const std::optional<UsbPortPath> second = parse(b);
    if (!first || !second)
        return first.has_value() && !second.has_value();
    if (first->bus_ != second->bus_)
        return first->bus_ < second->bus_;
    return first->ports_ < second->ports_;
}

std::string UsbPortPath::text() const
{
    std::string text = std::to_string(bus_);
    char separator = '-';
    for (const std::uint8_t port : ports_) {
        text += separator + std::to_string(port);
        separator = '.';
    }
    return text;
}

} // namespace korvan::fx2
