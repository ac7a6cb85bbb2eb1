#pragma once

#include <korvan/UsbDeviceInfo.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvan::fx2 {

// Which of several boards on one host to open: the one at a USB port path, or the one whose
// FX2 reports a serial string. Made without a value, it chooses none: the first device with the
// ids is opened.
class BoardChoice {
public:
    // USB string descriptors hold at most 126 characters.
    static constexpr std::size_t MAX_SERIAL_LENGTH = 126;

    BoardChoice() = default;

    // The board a Board value names: the device at that port path when the value reads as one
    // ("1-4.2"), else the device with that serial. Null for a value that can be neither:
    // empty, longer than a serial can be, a character outside printable ASCII (libusb reads
    // serials as ASCII) or a space at either end.
    static std::optional<BoardChoice> parse(const std::string& value);
    // Why value was refused, for the configuration's error.
    static std::string refusal(const std::string& value);

    bool chosen() const { return !value_.empty(); }
    bool by_port_path() const { return by_port_path_; }
    // The port path or the serial, as given.
    const std::string& value() const { return value_; }

    // The devices of found that are the board chosen; all of them when none is chosen.
    std::vector<UsbDeviceInfo> select(const std::vector<UsbDeviceInfo>& found) const;
    // Why no board was opened: "no board at USB port 1-4.2" or "no board with serial ABC123",
    // then what was found with the ids, named as ids_text.
    std::string not_found(const std::vector<UsbDeviceInfo>& found,
                          const std::string& ids_text) const;
    // Why several boards with the same serial are not opened at all.
    std::string ambiguous(const std::vector<UsbDeviceInfo>& matching) const;

private:
    std::string value_;
    bool by_port_path_ = false;
};

} // namespace korvan::fx2
