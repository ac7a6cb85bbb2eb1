#pragma once

#include <korvan/UsbBackend.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvan::sim {

// The handles the simulated board has given out. Closed ones are kept, so that a second close
// or a late call on one is recognised instead of mistaken for a new handle at the same address.
class HandleTable {
public:
    struct Handle {
        std::uint64_t generation;
        bool closed = false;
        bool claimed = false;
    };

    // The call may go on with handle; otherwise result is what it returns.
    struct Admission {
        Handle* handle = nullptr;
        int result = 0;
    };

    explicit HandleTable(std::vector<std::string>& violations);

    fx2::UsbHandle* open(std::uint64_t generation);
    // Closing a stale handle is what a host must do after re-enumeration, so it is fine.
    void close(fx2::UsbHandle* handle);
    // Lets a call through on a live handle of the current generation. A stale handle fails
    // with LIBUSB_ERROR_NO_DEVICE; an unknown or closed one is also a breach.
    Admission admit(fx2::UsbHandle* handle, const std::string& call, std::uint64_t generation);
    int open_count() const;

private:
    Handle* find(fx2::UsbHandle* handle) const;

    std::vector<std::unique_ptr<Handle>> handles_;
    std::vector<std::string>& violations_;
};

} // namespace korvan::sim
