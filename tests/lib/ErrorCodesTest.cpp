/*
 * Pins the number and the text of the error codes to one table, in which a row's position is the
 * value its code must have. The run-time err_to_str is compared with the table, and the
 * compile-time print_error with err_to_str for the same values.
 */
#include <chip_tools/basic/ErrorCodes.hpp>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

using namespace chip_tools::errcode;

// Codes cross into the program and the logs as unsigned 32-bit numbers.
static_assert(sizeof(errcode_t) == 4);
// An unsigned base keeps values with the top bit set, such as 0x80000000, from turning negative.
static_assert(std::is_unsigned_v<std::underlying_type_t<errcode_t>>);

namespace {

struct CodeText {
    errcode_t code;
    const char* text;
};

// Texts as operators see them in error boxes and logs; a few carry underscores on purpose.
constexpr CodeText CODE_TEXTS[] = {
    {success, "success"},
    {wrong_checksum, "wrong checksum"},
    {invalid_handler, "invalid handler"},
    {failed_create_directory, "failed create directory"},
    {failed_create_file, "failed create file"},
    {failed_open_file, "failed open file"},
    {write_file_failed, "write file failed"},
    {read_file_failed, "read_file_failed"},
    {wrong_file_format, "wrong file format"},
    {incorrect_data_value, "incorrect data value"},
    {messager_not_available, "messager not available"},
    {debug_level_not_enough, "debug level not enough"},
    {unused_device, "unused device"},
    {couldnt_connect, "couldnt connect"},
    {device_io_failed, "device_io_failed"},
};

// The index is a template parameter because print_error takes its code as a template argument,
// which a loop variable cannot supply.
template <std::size_t I> void expect_compile_time_text_matches()
{
    constexpr auto code = static_cast<errcode_t>(I);
    EXPECT_EQ(print_error<code>(), err_to_str(code)) << I;
}

template <std::size_t... I> void expect_compile_time_texts_match(std::index_sequence<I...>)
{
    (expect_compile_time_text_matches<I>(), ...);
}

} // namespace

TEST(ErrorCodes, EveryCodeHasItsFixedValueAndText)
{
    for (std::size_t i = 0; i < std::size(CODE_TEXTS); ++i) {
        SCOPED_TRACE(CODE_TEXTS[i].text);
        // For example, wrong_file_format is in row 8 and so must equal 8. A row put in the middle
        // would shift those after it.
        EXPECT_EQ(static_cast<std::size_t>(CODE_TEXTS[i].code), i);
        EXPECT_EQ(err_to_str(CODE_TEXTS[i].code), CODE_TEXTS[i].text);
    }
}

TEST(ErrorCodes, CompileTimeAndRunTimeTextsAgree)
{
    expect_compile_time_texts_match(std::make_index_sequence<std::size(CODE_TEXTS)>{});
}

TEST(ErrorCodes, ValuesOutsideTheEnumerationReadAsSuccess)
{
    // The table ends at 14, so 15 is the first value past it.
    for (const std::uint32_t value : {15u, 255u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(err_to_str(static_cast<errcode_t>(value)), "success") << value;
}
