#pragma once

#include <cstddef>
#include <string>

namespace korvan::sim {

// Lower-case hexadecimal as the journal and the violation texts print it.
std::string hex_digits(unsigned value, int width);
// "03 78 56 34": the bytes space-separated, two digits each.
std::string hex_bytes(const unsigned char* data, std::size_t length);

} // namespace korvan::sim
