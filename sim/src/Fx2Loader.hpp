#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvan::sim {

// The FX2's built-in loader: vendor request 0xA0 writes its program RAM, and a one-byte write
// of CPUCS holds the 8051 in reset (0x01) or lets it run (0x00). It lives in silicon, so it
// answers whether or not any firmware runs.
class Fx2Loader {
public:
    // What a write did to the 8051.
    enum class Release {
        none,     // still held, still running, or not a CPUCS write
        restart,  // released with nothing loaded since the hold: the same code starts again
        download, // released after RAM was written while held: the new code starts
    };

    explicit Fx2Loader(std::vector<std::string>& violations);

    // 0 when the loader takes a write of length bytes at address; otherwise the breach is
    // noted and the libusb result returned.
    int check(std::uint16_t address, const unsigned char* data, std::size_t length);
    // Carries out a write that passed check; length may have been cut short on the way.
    Release write(std::uint16_t address, const unsigned char* data, std::size_t length);

    bool held() const { return held_; }
    // Unplugged: the RAM is gone and the 8051 comes up free.
    void power_off();
    std::vector<std::uint8_t> ram(std::uint16_t address, std::size_t length) const;

private:
    std::vector<std::uint8_t> ram_;
    bool held_ = false;
    bool written_while_held_ = false;
    std::vector<std::string>& violations_;
};

} // namespace korvan::sim
