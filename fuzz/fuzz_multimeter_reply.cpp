#include "FuzzCheck.hpp"

#include <chip_tools/measurements/Reading.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace errcode = chip_tools::errcode;
using chip_tools::measurements::parse_reading;

namespace {
constexpr double UNTOUCHED = -12345.678;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    double value = UNTOUCHED;
    const errcode::errcode_t code = parse_reading(reply, value);
    FUZZ_CHECK(code == errcode::success || code == errcode::incorrect_data_value);
    if (code != errcode::success)
        FUZZ_CHECK(value == UNTOUCHED);
    else
        // An overflowing number, or the meter's overflow value, is no reading.
        FUZZ_CHECK(std::isfinite(value) &&
                   std::fabs(value) < chip_tools::measurements::OVERFLOW_READING);

    // The reading is the first field: what the instrument appends after it changes nothing.
    double first_field = UNTOUCHED;
    const errcode::errcode_t with_tail =
        parse_reading(reply + ",+11.664SECS,+236RDNG\n", first_field);
    FUZZ_CHECK(with_tail == code);
    if (code == errcode::success)
        FUZZ_CHECK(first_field == value);
    return 0;
}
