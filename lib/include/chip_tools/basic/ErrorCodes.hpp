#pragma once

#include <cstdint>
#include <string>

namespace chip_tools::errcode {

// The outcome of every library operation; zero is success. The values are fixed: they
// cross into the program and into logs as numbers.
enum errcode_t : std::uint32_t {
    success = 0,
    wrong_checksum = 1,
    invalid_handler = 2,
    failed_create_directory = 3,
    failed_create_file = 4,
    failed_open_file = 5,
    write_file_failed = 6,
    read_file_failed = 7,
    wrong_file_format = 8,
    incorrect_data_value = 9,
    messager_not_available = 10,
    debug_level_not_enough = 11,
    unused_device = 12,
    couldnt_connect = 13,
    device_io_failed = 14,
};

namespace {

template <errcode_t E> struct errorname;

// clang-format off
template <> struct errorname<success> { static const std::string value() { return "success"; } };
template <> struct errorname<wrong_checksum> { static const std::string value() { return "wrong checksum"; } };
template <> struct errorname<invalid_handler> { static const std::string value() { return "invalid handler"; } };
template <> struct errorname<failed_create_directory> { static const std::string value() { return "failed create directory"; } };
template <> struct errorname<failed_create_file> { static const std::string value() { return "failed create file"; } };
template <> struct errorname<failed_open_file> { static const std::string value() { return "failed open file"; } };
template <> struct errorname<write_file_failed> { static const std::string value() { return "write file failed"; } };
template <> struct errorname<read_file_failed> { static const std::string value() { return "read_file_failed"; } };
template <> struct errorname<wrong_file_format> { static const std::string value() { return "wrong file format"; } };
template <> struct errorname<incorrect_data_value> { static const std::string value() { return "incorrect data value"; } };
template <> struct errorname<messager_not_available> { static const std::string value() { return "messager not available"; } };
template <> struct errorname<debug_level_not_enough> { static const std::string value() { return "debug level not enough"; } };
template <> struct errorname<unused_device> { static const std::string value() { return "unused device"; } };
template <> struct errorname<couldnt_connect> { static const std::string value() { return "couldnt connect"; } };
template <> struct errorname<device_io_failed> { static const std::string value() { return "device_io_failed"; } };
// clang-format on

} // namespace

template <errcode_t E> inline const std::string print_error() { return errorname<E>::value(); }

// Total over every 32-bit value: anything outside the enumeration reads as "success".
inline std::string err_to_str(errcode_t code)
{
    switch (code) {
    case wrong_checksum:
        return print_error<wrong_checksum>();
    case invalid_handler:
        return print_error<invalid_handler>();
    case failed_create_directory:
        return print_error<failed_create_directory>();
    case failed_create_file:
        return print_error<failed_create_file>();
    case failed_open_file:
        return print_error<failed_open_file>();
    case write_file_failed:
        return print_error<write_file_failed>();
    case read_file_failed:
        return print_error<read_file_failed>();
    case wrong_file_format:
        return print_error<wrong_file_format>();
    case incorrect_data_value:
        return print_error<incorrect_data_value>();
    case messager_not_available:
        return print_error<messager_not_available>();
    case debug_level_not_enough:
        return print_error<debug_level_not_enough>();
    case unused_device:
        return print_error<unused_device>();
    case couldnt_connect:
        return print_error<couldnt_connect>();
    case device_io_failed:
        return print_error<device_io_failed>();
    default:
        return print_error<success>();
    }
}

} // namespace chip_tools::errcode
