/*
 * Joins several simulated boards into one USB bus and passes each call to the right one. Opening
 * finds a board by its ids or port path and records in owners_ which board gave out the handle;
 * later calls look the board up by that handle through on_owner. mutex_ guards only boards_ and
 * owners_, and device calls are forwarded after it is released, so a slow transfer on one board
 * does not hold up the bus.
 */
#include <korvan/sim/SimulatedBus.hpp>

#include <libusb.h>

#include <utility>

namespace korvan::sim {

// The port path is the key that open_at searches by, so it must be unique: a second board on the
// same path, or the same board again, is refused with false and the bus stays as it was. The board
// must not be null, as its path is read at once.
bool SimulatedBus::attach(std::shared_ptr<SimulatedBoard> board)
{
    const std::string port_path = board->port_path();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& attached : boards_)
        if (attached->port_path() == port_path)
            return false;
    boards_.push_back(std::move(board));
    return true;
}

// Returns a copy, so callers can walk the boards and call them without holding mutex_; the shared
// pointers keep each board alive meanwhile.
std::vector<std::shared_ptr<SimulatedBoard>> SimulatedBus::boards() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return boards_;
}

// Records the owner only when there is a handle, so a failed open leaves no entry and null is
// never a key. The result passes through unchanged, which lets the open calls end with this one.
int SimulatedBus::opened(const std::shared_ptr<SimulatedBoard>& board, fx2::UsbHandle* handle,
                         int result)
{
    if (handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Assignment and not insertion: if a handle value comes round again, the newest board
        // takes it over.
        owners_[handle] = board;
    }
    return result;
}

std::shared_ptr<SimulatedBoard> SimulatedBus::owner(fx2::UsbHandle* handle) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = owners_.find(handle);
    return found == owners_.end() ? nullptr : found->second;
}

// Runs call on the board that gave out the handle. The local shared pointer keeps that board alive
// until call returns, and owner has released mutex_ by then. A null or unknown handle gives
// LIBUSB_ERROR_INVALID_PARAM without reaching a board, so output arguments such as transferred,
// vid and pid stay untouched.
template <typename Call> int SimulatedBus::on_owner(fx2::UsbHandle* handle, Call call) const
{
    const std::shared_ptr<SimulatedBoard> board = owner(handle);
    return board ? call(*board) : LIBUSB_ERROR_INVALID_PARAM;
}

// The error code of open is dropped; a caller who needs the reason must use open itself.
fx2::UsbHandle* SimulatedBus::open_device_with_vid_pid(std::uint16_t vid, std::uint16_t pid)
{
    fx2::UsbHandle* handle = nullptr;
    open(vid, pid, handle);
    return handle;
}

int SimulatedBus::open(std::uint16_t vid, std::uint16_t pid, fx2::UsbHandle*& handle)
{
    handle = nullptr;
    std::vector<fx2::UsbDeviceInfo> listed;
    for (const auto& board : boards()) {
        board->list_devices(vid, pid, false, listed);
        // The first attached board with a match decides. If its open fails, that error is returned
        // and no later board is tried.
        if (!listed.empty()) {
            // Opened first: the handle is what the board gives out.
            const int result = board->open(vid, pid, handle);
            return opened(board, handle, result);
        }
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

int SimulatedBus::list_devices(std::uint16_t vid, std::uint16_t pid, bool read_serials,
                               std::vector<fx2::UsbDeviceInfo>& devices)
{
    devices.clear();
    std::vector<fx2::UsbDeviceInfo> listed;
    for (const auto& board : boards()) {
        // Each call has to replace what listed held, because the whole of it is appended below;
        // leftovers would list the earlier boards twice.
        board->list_devices(vid, pid, read_serials, listed);
        devices.insert(devices.end(), listed.begin(), listed.end());
    }
    return LIBUSB_SUCCESS;
}

int SimulatedBus::open_at(const std::string& port_path, fx2::UsbHandle*& handle)
{
    handle = nullptr;
    for (const auto& board : boards())
        if (board->port_path() == port_path) {
            const int result = board->open_at(port_path, handle);
            return opened(board, handle, result);
        }
    return LIBUSB_ERROR_NOT_FOUND;
}

void SimulatedBus::close(fx2::UsbHandle* handle)
{
    // An unknown handle is ignored. The entry in owners_ stays after a close, so a later call with
    // the same handle still goes to its board and gets that board's answer.
    if (const std::shared_ptr<SimulatedBoard> board = owner(handle))
        board->close(handle);
}

int SimulatedBus::reset_device(fx2::UsbHandle* handle)
{
    return on_owner(handle, [&](SimulatedBoard& board) { return board.reset_device(handle); });
}

int SimulatedBus::set_configuration(fx2::UsbHandle* handle, int configuration)
{
    return on_owner(handle, [&](SimulatedBoard& board) {
        return board.set_configuration(handle, configuration);
    });
}

int SimulatedBus::claim_interface(fx2::UsbHandle* handle, int interface_number)
{
    return on_owner(handle, [&](SimulatedBoard& board) {
        return board.claim_interface(handle, interface_number);
    });
}

int SimulatedBus::release_interface(fx2::UsbHandle* handle, int interface_number)
{
    return on_owner(handle, [&](SimulatedBoard& board) {
        return board.release_interface(handle, interface_number);
    });
}

int SimulatedBus::set_interface_alt_setting(fx2::UsbHandle* handle, int interface_number,
                                            int alt_setting)
{
    return on_owner(handle, [&](SimulatedBoard& board) {
        return board.set_interface_alt_setting(handle, interface_number, alt_setting);
    });
}

int SimulatedBus::control_transfer(fx2::UsbHandle* handle, std::uint8_t request_type,
                                   std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                   unsigned char* data, std::uint16_t length,
                                   unsigned int timeout_ms)
{
    return on_owner(handle, [&](SimulatedBoard& board) {
        return board.control_transfer(handle, request_type, request, value, index, data, length,
                                      timeout_ms);
    });
}

int SimulatedBus::bulk_transfer(fx2::UsbHandle* handle, unsigned char endpoint, unsigned char* data,
                                int length, int* transferred, unsigned int timeout_ms)
{
    return on_owner(handle, [&](SimulatedBoard& board) {
        return board.bulk_transfer(handle, endpoint, data, length, transferred, timeout_ms);
    });
}

int SimulatedBus::get_vid_pid(fx2::UsbHandle* handle, std::uint16_t& vid, std::uint16_t& pid)
{
    return on_owner(handle,
                    [&](SimulatedBoard& board) { return board.get_vid_pid(handle, vid, pid); });
}

} // namespace korvan::sim
