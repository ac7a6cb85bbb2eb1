#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan::fx2 {

// Where a device is plugged in, as Linux names it in sysfs: the bus, then the port on each hub
// from the root hub down, "1-4.2" for port 2 of the hub on port 4 of bus 1.
class UsbPortPath {
public:
    // USB allows at most seven tiers below the root hub, libusb_get_port_numbers as many ports.
    static constexpr std::size_t MAX_DEPTH = 7;

    UsbPortPath(std::uint8_t bus, std::vector<std::uint8_t> ports);

    // Null unless text is a port path as Linux writes one: "BUS-PORT[.PORT...]", decimal numbers
    // from 1 to 255 without leading zeros, one to MAX_DEPTH ports.
    static std::optional<UsbPortPath> parse(const std::string& text);

    std::uint8_t bus() const { return bus_; }
    const std::vector<std::uint8_t>& ports() const { return ports_; }
    std::string text() const;
    // Whether port path a comes before b in the order of the numbers, "1-2" before "1-10"; text
    // that is no port path comes last.
    static bool precedes(const std::string& a, const std::string& b);

private:
    std::uint8_t bus_;
    std::vector<std::uint8_t> ports_;
};

} // namespace korvan::fx2
