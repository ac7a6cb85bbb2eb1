#include "FuzzCheck.hpp"

#include <chip_tools/measurements/Reading.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using chip_tools::measurements::parse_reading;
using chip_tools::measurements::ReplyKind;

namespace {
constexpr double UNTOUCHED = -12345.678;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    double value = UNTOUCHED;
    const ReplyKind kind = parse_reading(reply, value);
    if (kind != ReplyKind::reading)
        FUZZ_CHECK(value == UNTOUCHED);
    else
        // An overflowing number, or the meter's overflow value, is no reading.
        FUZZ_CHECK(std::isfinite(value) &&
                   std::fabs(value) < chip_tools::measurements::OVERFLOW_READING);

    // One line and no more: without its line end, or with anything after it, a reply is
    // malformed.
    if (reply.find('\n') == std::string::npos)
        FUZZ_CHECK(kind == ReplyKind::malformed);
    if (kind != ReplyKind::malformed) {
        double after = UNTOUCHED;
        FUZZ_CHECK(parse_reading(reply + "+1\n", after) == ReplyKind::malformed);
    }

    // The reading is the first field: further fields the instrument sends change nothing.
    if (kind != ReplyKind::malformed && reply.find(',') == std::string::npos) {
        const std::size_t tail = reply.find_last_not_of(" \t\r\n") + 1;
        double first_field = UNTOUCHED;
        FUZZ_CHECK(
            parse_reading(reply.substr(0, tail) + ",+11.664SECS,+236RDNG" + reply.substr(tail),
                          first_field) == kind);
        FUZZ_CHECK(first_field == value);
    }
    return 0;
}
