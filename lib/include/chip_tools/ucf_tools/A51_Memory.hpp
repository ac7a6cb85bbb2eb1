#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace chip_tools::ucf_tools {

// Reads 8051 firmware in Intel HEX text into an image: one entry per data record, keyed by
// its load address, iterated in ascending address order. The address is the record's own,
// plus the base the last extended address record set (segment << 4, or upper << 16), which
// must keep every byte within the memory the image is for.
class A51HexReader {
public:
    using HexFile = std::map<int, std::vector<unsigned char>>;
    using const_iterator = HexFile::const_iterator;

    // Nominal size of a record.
    static constexpr std::size_t DEFAULT_HEXRECORD_SIZE = 256;
    // Characters of the header fields: length at 1, address at 3, type at 7; the colon is 0.
    static constexpr std::size_t HEX_LENGTH_SIZE = 2;
    static constexpr std::size_t HEX_ADDRESS_SIZE = 4;
    static constexpr std::size_t HEX_TYPE_SIZE = 2;
    // Characters before the first data character: colon, length, address and type.
    static constexpr std::size_t HEX_HEADER_SIZE = 9;
    // The longest record the format allows: 255 data bytes and the checksum after the header.
    static constexpr std::size_t MAX_HEXRECORD_SIZE = HEX_HEADER_SIZE + 2 * 255 + 2;
    // Text read before the end record. A full 64 KiB image in one-byte records with CR LF and
    // a blank line after each is just over 1 MiB; anything far beyond is not firmware, and
    // without a bound a file that never ends (a device, a pipe) would be read forever.
    static constexpr std::size_t MAX_HEX_TEXT_SIZE = 4 * 1024 * 1024;
    // Record results of add_record besides 0 (accepted) and END_OF_FILE.
    static constexpr int WRONG_HEX_FORMAT = -1;
    static constexpr int WRONG_HEX_CHECKSUM = -2;
    // Record types of the Intel HEX format.
    static constexpr int DATA_RECORD = 0;
    static constexpr int END_OF_FILE = 1;
    static constexpr int EXTENDED_SEGMENT_ADDRESS = 2;
    static constexpr int EXTENDED_LINEAR_ADDRESS = 4;
    static constexpr int START_LINEAR_ADDRESS = 5;

    // The 8051's code space, all that 16-bit addresses reach.
    static constexpr std::size_t CODE_SPACE_SIZE = 0x10000;

    // For a memory of memory_size bytes from address 0, at most CODE_SPACE_SIZE.
    explicit A51HexReader(std::size_t memory_size = CODE_SPACE_SIZE);
    ~A51HexReader();

    // Adds the file's data records to the image; a second open adds to the first, its
    // addresses from base 0 again. Records are whitespace-separated tokens, and reading stops
    // at the end-of-file record. A token longer than MAX_HEXRECORD_SIZE, or more than
    // MAX_HEX_TEXT_SIZE characters before the end record, is wrong_file_format without reading
    // further; so is a record with bytes beyond the memory, or an extended address record
    // that does not hold two bytes or sets a base beyond the memory. The records read before
    // a failing one stay in the image.
    errcode::errcode_t open(const std::string& hex_file_name);
    // Why the last open failed, with the line of the record at fault ("line 7: ..."); empty
    // after a success, or when the file could not be opened.
    const std::string& problem() const;

    std::size_t size() const;
    const_iterator begin() const;
    const_iterator end() const;
    bool empty() const;

private:
    // 0, END_OF_FILE or a failure, with why.
    int add_record(std::string_view record, std::string& why);
    // Takes the base an extended address record of type sets; false, with why, when it is
    // no base for this memory.
    bool set_base(int type, const unsigned char* bytes, unsigned length, std::string& why);

    std::size_t memory_size_;
    // Added to the address of each data record; set by the extended address records.
    std::size_t base_ = 0;
    HexFile hex_file_;
    std::string problem_;
};

} // namespace chip_tools::ucf_tools
