#pragma once

#include <functional>

namespace korvan {

// Where a bench connect stands, for a window that shows it while it runs.
enum class ConnectStage {
    loading_firmware,  // the FX2 is found and takes the board firmware
    waiting_for_board, // the FX2 left the bus and is looked for again, running the firmware
    board_ready,       // the board answers and has its pin sequence; the instruments come next
};

// Called on the connecting thread, at the start of each stage.
using ConnectProgress = std::function<void(ConnectStage)>;

} // namespace korvan
