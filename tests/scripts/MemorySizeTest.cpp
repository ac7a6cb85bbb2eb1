/*
 * Checks which texts are read as a memory size in bytes and which are refused by giving no value.
 */
#include "scripts/engine/MemorySize.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace {

TEST(MemorySize, BytesOrAWholeNumberOfKibMibOrGib)
{
    struct Case {
        std::string text;
        std::optional<std::size_t> bytes;
    };
    // 17179869184 is 2^34, so with G (2^30) it comes to 2^64, one more than a 64-bit size_t holds;
    // the line before it overflows without a suffix.
    const Case cases[] = {
        {"1", 1},
        {"1073741824", std::size_t{1} << 30},
        {"64K", std::size_t{64} << 10},
        {"512m", std::size_t{512} << 20},
        {"2G", std::size_t{2} << 30},
        {"0", std::nullopt},
        {"0G", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"1.5G", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"10KB", std::nullopt},
        {"10T", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"17179869184G", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(korvan::script::parse_memory_size(c.text), c.bytes);
    }
}

} // namespace
