#include "HexText.hpp"

#include <cstdio>

namespace korvan::sim {

std::string hex_digits(unsigned value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, value);
    return text;
}

std::string hex_bytes(const unsigned char* data, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0)
            text += ' ';
        text += hex_digits(data[i], 2);
    }
    return text;
}

} // namespace korvan::sim
