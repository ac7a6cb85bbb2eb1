#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <korvan/EvalBoard.hpp>
#include <korvan/UsbDeviceInfo.hpp>

#include <string>
#include <vector>

namespace korvan::controller {

// The boards a listing found, one a line, the port paths in a column padded to the longest:
// "1-4.2  04b4:8613  bus 1 address 7  serial ABC123" ("no serial" when it has none). The port
// path or the serial is what the configuration's Board takes. "no board found" alone when the
// list is empty.
std::string board_list_text(const std::vector<korvan::fx2::UsbDeviceInfo>& boards);

// The listing of the configured board's bus as board_list_text gives it; text is unchanged
// when the bus cannot be read.
chip_tools::errcode::errcode_t list_boards_text(korvan::EvalBoard& board, std::string& text);

} // namespace korvan::controller
