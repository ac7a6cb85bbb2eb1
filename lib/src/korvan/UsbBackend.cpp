#include <korvan/UsbBackend.hpp>

namespace korvan::fx2 {

UsbBackend::~UsbBackend() = default;

} // namespace korvan::fx2
