#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace chip_tools::ucf_tools {

namespace {
constexpr std::size_t BYTE_SIZE = 2;
constexpr std::size_t CHECKSUM_SIZE = 2;
// The header's fields follow each other, so its four bytes decode as one run.
constexpr std::size_t HEADER_BYTES = (A51HexReader::HEX_HEADER_SIZE - 1) / BYTE_SIZE;
constexpr std::size_t READ_CHUNK = 64 * 1024;

// Any value with this bit is not a hex digit; OR-ing a run of lookups tells whether the whole
// run was hexadecimal.
constexpr unsigned NOT_HEX = 0x10;

constexpr std::array<unsigned char, 256> make_nibbles()
{
    std::array<unsigned char, 256> table{};
    for (auto& value : table)
        value = NOT_HEX;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = static_cast<unsigned char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = static_cast<unsigned char>(c - 'a' + 10);
    return table;
}
constexpr auto NIBBLES = make_nibbles();

// The separators of the classic locale's isspace, which is what formatted stream input
// splits records on.
constexpr std::array<bool, 256> make_spaces()
{
    std::array<bool, 256> table{};
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr auto SPACES = make_spaces();

bool is_space(char c) { return SPACES[static_cast<unsigned char>(c)]; }

// "0x3FF0": an address or a size, at least digits digits.
std::string hex_text(std::size_t value, int digits = 4)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*zX", digits, value);
    return text;
}

// Decodes count bytes from the hex pairs at text. A character that is not a hex digit makes
// it false: read as some digit it could still pass the checksum and load corrupt firmware.
bool decode(const char* text, std::size_t count, unsigned char* out)
{
    unsigned seen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned high = NIBBLES[static_cast<unsigned char>(text[BYTE_SIZE * i])];
        const unsigned low = NIBBLES[static_cast<unsigned char>(text[BYTE_SIZE * i + 1])];
        seen |= high | low;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return (seen & NOT_HEX) == 0;
}
} // namespace

A51HexReader::A51HexReader(std::size_t memory_size)
    : memory_size_(std::min(memory_size, CODE_SPACE_SIZE))
{
}

A51HexReader::~A51HexReader() = default;

const std::string& A51HexReader::problem() const { return problem_; }

errcode::errcode_t A51HexReader::open(const std::string& hex_file_name)
{
    problem_.clear();
    base_ = 0;
    std::ifstream file(hex_file_name, std::ios::binary);
    if (!file)
        return errcode::failed_open_file;

    // Records hold no line feed, so a record's line is the one its first character is on.
    std::size_t line = 1;
    const auto fail = [&](errcode::errcode_t code, const std::string& why) {
        problem_ = "line " + std::to_string(line) + ": " + why;
        return code;
    };
    const auto code_of = [&](int result, const std::string& why) {
        if (result == END_OF_FILE)
            return errcode::success;
        return fail(result == WRONG_HEX_CHECKSUM ? errcode::wrong_checksum
                                                 : errcode::wrong_file_format,
                    why);
    };
    const std::unique_ptr<char[]> chunk(new char[READ_CHUNK]);
    // A record cut by the end of a chunk is gathered here until its end is seen.
    std::array<char, MAX_HEXRECORD_SIZE> partial;
    std::size_t partial_size = 0;
    std::size_t text_read = 0;
    std::string why;
    for (;;) {
        const std::size_t budget = MAX_HEX_TEXT_SIZE - text_read;
        if (budget == 0) {
            // Only the end of the file, or of a record already gathered, may follow the bound.
            const auto next = file.peek();
            if (next != std::ifstream::traits_type::eof() &&
                !(partial_size != 0 && is_space(static_cast<char>(next))))
                return fail(errcode::wrong_file_format,
                            "more than " + std::to_string(MAX_HEX_TEXT_SIZE) +
                                " characters before the end-of-file record");
            break;
        }
        file.read(chunk.get(), static_cast<std::streamsize>(std::min(READ_CHUNK, budget)));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0)
            break;
        text_read += got;

        const char* p = chunk.get();
        const char* const end = p + got;
        while (p != end) {
            if (partial_size == 0) {
                for (; p != end && is_space(*p); ++p)
                    if (*p == '\n')
                        ++line;
                if (p == end)
                    break;
            }
            // Scanning stops one character past the longest record: a token that never ends
            // (/dev/zero) is rejected without reading the rest of it.
            const char* const start = p;
            const char* const limit =
                start + std::min<std::size_t>(end - start, MAX_HEXRECORD_SIZE - partial_size + 1);
            while (p != limit && !is_space(*p))
                ++p;
            const auto piece = static_cast<std::size_t>(p - start);
            if (partial_size + piece > MAX_HEXRECORD_SIZE)
                return fail(errcode::wrong_file_format,
                            "a record longer than " + std::to_string(MAX_HEXRECORD_SIZE) +
                                " characters, the longest the format allows");
            if (p == end) {
                // The record may go on in the next chunk.
                std::memcpy(partial.data() + partial_size, start, piece);
                partial_size += piece;
                break;
            }
            std::string_view record(start, piece);
            if (partial_size != 0) {
                std::memcpy(partial.data() + partial_size, start, piece);
                record = std::string_view(partial.data(), partial_size + piece);
                partial_size = 0;
            }
            if (const int result = add_record(record, why); result != 0)
                return code_of(result, why);
        }
    }
    if (partial_size != 0) {
        if (const int result = add_record(std::string_view(partial.data(), partial_size), why);
            result != 0)
            return code_of(result, why);
    }
    // The records ran out before an end-of-file record: the image may be truncated.
    return fail(errcode::wrong_file_format, "the file ends without an end-of-file record");
}

int A51HexReader::add_record(std::string_view record, std::string& why)
{
    const auto wrong_format = [&why](const std::string& what) {
        why = what;
        return WRONG_HEX_FORMAT;
    };
    if (record.empty() || record[0] != ':')
        return wrong_format("no record: a record starts with ':'");
    if (record.size() < HEX_HEADER_SIZE)
        return wrong_format("a record shorter than its header");
    std::array<unsigned char, HEADER_BYTES> header;
    if (!decode(record.data() + 1, header.size(), header.data()))
        return wrong_format("a record's header with a character that is not a hex digit");
    const unsigned length = header[0];
    const std::size_t address = header[1] << 8 | header[2];
    const int type = header[3];
    // The end-of-file record ends the file whatever its other fields hold.
    if (type == END_OF_FILE)
        return END_OF_FILE;
    if (length == 0)
        return wrong_format("a record of type " + std::to_string(type) + " with no data");
    // Characters after the checksum are ignored.
    if (record.size() < HEX_HEADER_SIZE + BYTE_SIZE * length + CHECKSUM_SIZE)
        return wrong_format("a record shorter than its " + std::to_string(length) +
                            " bytes and checksum");

    // The data bytes, then the checksum.
    std::array<unsigned char, 256> bytes;
    if (!decode(record.data() + HEX_HEADER_SIZE, length + 1, bytes.data()))
        return wrong_format("a record with a character that is not a hex digit");
    unsigned sum = 0;
    for (const unsigned char byte : header)
        sum += byte;
    for (std::size_t i = 0; i <= length; ++i)
        sum += bytes[i];
    if ((sum & 0xFF) != 0) {
        const unsigned checksum = bytes[length];
        why = "checksum " + hex_text(checksum, 2) + ", where the record's bytes make " +
              hex_text((checksum - sum) & 0xFF, 2);
        return WRONG_HEX_CHECKSUM;
    }

    if (type == EXTENDED_LINEAR_ADDRESS || type == EXTENDED_SEGMENT_ADDRESS)
        return set_base(type, bytes.data(), length, why) ? 0 : WRONG_HEX_FORMAT;
    // Start address records are checked like data records but carry no bytes for the image.
    if (type != DATA_RECORD)
        return 0;
    const std::size_t first = base_ + address;
    if (first + length > memory_size_)
        return wrong_format("data at " + hex_text(first) + "-" + hex_text(first + length - 1) +
                            ", beyond the " + hex_text(memory_size_) + " bytes the memory holds");
    // Firmware comes in ascending addresses, so the end is the likely place.
    hex_file_.try_emplace(hex_file_.end(), static_cast<int>(first))
        ->second.assign(bytes.begin(), bytes.begin() + length);
    return 0;
}

bool A51HexReader::set_base(int type, const unsigned char* bytes, unsigned length, std::string& why)
{
    const bool linear = type == EXTENDED_LINEAR_ADDRESS;
    const std::string record = linear ? "extended linear address" : "extended segment address";
    if (length != 2) {
        why = "an " + record + " record holds 2 bytes, not " + std::to_string(length);
        return false;
    }
    const std::size_t value = bytes[0] << 8 | bytes[1];
    const std::size_t base = linear ? value << 16 : value << 4;
    if (base >= memory_size_) {
        why = record + " " + hex_text(value) + " puts the data after it at " + hex_text(base) +
              " and above, beyond the " + hex_text(memory_size_) + " bytes the memory holds";
        return false;
    }
    base_ = base;
    return true;
}

std::size_t A51HexReader::size() const { return hex_file_.size(); }
A51HexReader::const_iterator A51HexReader::begin() const { return hex_file_.begin(); }
A51HexReader::const_iterator A51HexReader::end() const { return hex_file_.end(); }
bool A51HexReader::empty() const { return hex_file_.empty(); }

} // namespace chip_tools::ucf_tools
