#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <QString>

namespace korvan {
class Stand;
}

namespace korvan::controller {

// What a failed connect tells the user: the code's text, then the cause the bench gives (the
// libusb error of the board, the address of an instrument), then what to check for the part
// that failed. Read from the bench once its connect has ended.
QString connect_failure_text(chip_tools::errcode::errcode_t code, korvan::Stand& stand);

} // namespace korvan::controller
