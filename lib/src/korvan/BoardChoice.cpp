/*
 * Decides which of the boards found on the bus a configured text means, and words the messages for
 * when that fails. parse() turns the text into a choice by port path or by serial, select()
 * filters a device list with it, and the caller picks not_found() or ambiguous() when the result
 * is not exactly one board.
 */
#include <korvan/BoardChoice.hpp>

#include "korvan/UsbPortPath.hpp"

#include <algorithm>

namespace korvan::fx2 {

namespace {

bool printable(char c) { return c >= 0x20 && c <= 0x7E; }

// "1-2 04b4:8613 serial ABC123", as a board found is named in a message.
std::string found_text(const UsbDeviceInfo& device)
{
    std::string text = device.port_path + " " + usb_ids_text(device.vid, device.pid);
    if (!device.serial.empty())
        text += " serial " + device.serial;
    return text;
}

} // namespace

std::optional<BoardChoice> BoardChoice::parse(const std::string& value)
{
    // The empty test comes first because front() and back() need at least one character.
    if (value.empty() || value.size() > MAX_SERIAL_LENGTH || value.front() == ' ' ||
        value.back() == ' ' || !std::all_of(value.begin(), value.end(), printable))
        return std::nullopt;
    BoardChoice choice;
    choice.value_ = value;
    // Text that reads as a port path is taken as one, so a serial spelled like "1-2" is compared
    // with ports.
    choice.by_port_path_ = UsbPortPath::parse(value).has_value();
    return choice;
}

std::string BoardChoice::refusal(const std::string& value)
{
    return "Board \"" + value +
           "\" names no board: give a USB port path (as 1-4.2) or a serial of printable ASCII, "
           "at most " +
           std::to_string(MAX_SERIAL_LENGTH) + " characters with no space at either end";
}

std::vector<UsbDeviceInfo> BoardChoice::select(const std::vector<UsbDeviceInfo>& found) const
{
    if (!chosen())
        return found;
    std::vector<UsbDeviceInfo> selected;
    std::copy_if(found.begin(), found.end(), std::back_inserter(selected),
                 [this](const UsbDeviceInfo& device) {
                     // The whole text must match: "1-4" does not select a board at "1-4.2".
                     return value_ == (by_port_path_ ? device.port_path : device.serial);
                 });
    return selected;
}

std::string BoardChoice::not_found(const std::vector<UsbDeviceInfo>& found,
                                   const std::string& ids_text) const
{
    std::string text =
        by_port_path_ ? "no board at USB port " + value_ : "no board with serial " + value_;
    if (found.empty())
        return text + "; none with ids " + ids_text + " on the bus";
    text += "; found ";
    for (std::size_t k = 0; k < found.size(); ++k)
        text += (k == 0 ? "" : ", ") + found_text(found[k]);
    return text;
}

// Boards sharing a serial differ in their ports, so the ports are what the message lists.
std::string BoardChoice::ambiguous(const std::vector<UsbDeviceInfo>& matching) const
{
    std::string text = std::to_string(matching.size()) + " boards with serial " + value_ + ", at ";
    for (std::size_t k = 0; k < matching.size(); ++k)
        text += (k == 0 ? "" : " and ") + matching[k].port_path;
    return text + ": choose one by its USB port path";
}

} // namespace korvan::fx2
