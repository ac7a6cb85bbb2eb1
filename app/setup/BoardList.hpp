#pragma once

#include <korvan/UsbDeviceInfo.hpp>

#include <string>
#include <vector>

namespace korvan::controller {

// The boards a listing found, one a line, the port paths in a column padded to the longest:
// "1-4.2  04b4:8613  bus 1 address 7  serial ABC123" ("no serial" when it has none). The port
// path or the serial is what the configuration's Board takes. "no board found" alone when the
// list is empty.
std::string board_list_text(const std::vector<korvan::fx2::UsbDeviceInfo>& boards);

} // namespace korvan::controller
