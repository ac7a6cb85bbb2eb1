#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace chip_tools::ucf_tools {

// Reads 8051 firmware in Intel HEX text into an image: one entry per data record, keyed by
// the record's 16-bit load address, iterated in ascending address order.
class A51HexReader {
public:
    using HexFile = std::map<int, std::vector<unsigned char>>;
    using const_iterator = HexFile::const_iterator;

    static constexpr std::size_t DEFAULT_HEXRECORD_SIZE = 256;
    static constexpr std::size_t HEX_LENGTH_SIZE = 2;
    static constexpr std::size_t HEX_ADDRESS_SIZE = 4;
    static constexpr std::size_t HEX_TYPE_SIZE = 2;
    static constexpr std::size_t HEX_HEADER_SIZE = 9;
    static constexpr int WRONG_HEX_FORMAT = -1;
    static constexpr int WRONG_HEX_CHECKSUM = -2;
    static constexpr int DATA_RECORD = 0;
    static constexpr int END_OF_FILE = 1;
    static constexpr int EXTENDED_SEGMENT_ADDRESS = 2;
    static constexpr int EXTENDED_LINEAR_ADDRESS = 4;
    static constexpr int START_LINEAR_ADDRESS = 5;

    A51HexReader();
    ~A51HexReader();

    // Adds the file's data records to the image; a second open adds to the first. Records are
    // whitespace-separated tokens, and reading stops at the end-of-file record.
    errcode::errcode_t open(const std::string& hex_file_name);

    std::size_t size() const;
    const_iterator begin() const;
    const_iterator end() const;
    bool empty() const;

private:
    int hex2dec(const std::string& field);
    int add_record(const std::string& record);

    HexFile hex_file_;
};

} // namespace chip_tools::ucf_tools
