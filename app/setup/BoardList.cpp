#include "setup/BoardList.hpp"

#include <algorithm>

namespace korvan::controller {

std::string board_list_text(const std::vector<korvan::fx2::UsbDeviceInfo>& boards)
{
    if (boards.empty())
        return "no board found\n";
    std::size_t width = 0;
    for (const korvan::fx2::UsbDeviceInfo& board : boards)
        width = std::max(width, board.port_path.size());
    std::string text;
    for (const korvan::fx2::UsbDeviceInfo& board : boards) {
        text += board.port_path + std::string(width - board.port_path.size(), ' ') + "  " +
                korvan::fx2::usb_ids_text(board.vid, board.pid) + "  bus " +
                std::to_string(board.bus) + " address " + std::to_string(board.address) + "  " +
                (board.serial.empty() ? "no serial" : "serial " + board.serial) + "\n";
    }
    return text;
}

chip_tools::errcode::errcode_t list_boards_text(korvan::EvalBoard& board, std::string& text)
{
    std::vector<korvan::fx2::UsbDeviceInfo> boards;
    if (const chip_tools::errcode::errcode_t code = board.list_boards(boards))
        return code;
    text = board_list_text(boards);
    return chip_tools::errcode::success;
}

} // namespace korvan::controller
