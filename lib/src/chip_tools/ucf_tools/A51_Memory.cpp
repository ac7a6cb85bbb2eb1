#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <algorithm>
#include <array>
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

A51HexReader::A51HexReader() = default;
A51HexReader::~A51HexReader() = default;

errcode::errcode_t A51HexReader::open(const std::string& hex_file_name)
{
    std::ifstream file(hex_file_name, std::ios::binary);
    if (!file)
        return errcode::failed_open_file;

    const auto code_of = [](int result) {
        if (result == END_OF_FILE)
            return errcode::success;
        return result == WRONG_HEX_CHECKSUM ? errcode::wrong_checksum : errcode::wrong_file_format;
    };
    const std::unique_ptr<char[]> chunk(new char[READ_CHUNK]);
    // A record cut by the end of a chunk is gathered here until its end is seen.
    std::array<char, MAX_HEXRECORD_SIZE> partial;
    std::size_t partial_size = 0;
    std::size_t text_read = 0;
    for (;;) {
        const std::size_t budget = MAX_HEX_TEXT_SIZE - text_read;
        if (budget == 0) {
            // Only the end of the file, or of a record already gathered, may follow the bound.
            const auto next = file.peek();
            if (next != std::ifstream::traits_type::eof() &&
                !(partial_size != 0 && is_space(static_cast<char>(next))))
                return errcode::wrong_file_format;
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
                while (p != end && is_space(*p))
                    ++p;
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
                return errcode::wrong_file_format;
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
            if (const int result = add_record(record); result != 0)
                return code_of(result);
        }
    }
    if (partial_size != 0) {
        if (const int result = add_record(std::string_view(partial.data(), partial_size));
            result != 0)
            return code_of(result);
    }
    // The records ran out before an end-of-file record: the image may be truncated.
    return errcode::wrong_file_format;
}

int A51HexReader::add_record(std::string_view record)
{
    if (record.empty() || record[0] != ':' || record.size() < HEX_HEADER_SIZE)
        return WRONG_HEX_FORMAT;
    std::array<unsigned char, HEADER_BYTES> header;
    if (!decode(record.data() + 1, header.size(), header.data()))
        return WRONG_HEX_FORMAT;
    const unsigned length = header[0];
    const int address = header[1] << 8 | header[2];
    const int type = header[3];
    // The end-of-file record ends the file whatever its other fields hold.
    if (type == END_OF_FILE)
        return END_OF_FILE;
    if (length == 0)
        return WRONG_HEX_FORMAT;
    // Characters after the checksum are ignored.
    if (record.size() < HEX_HEADER_SIZE + BYTE_SIZE * length + CHECKSUM_SIZE)
        return WRONG_HEX_FORMAT;

    // The data bytes, then the checksum.
    std::array<unsigned char, 256> bytes;
    if (!decode(record.data() + HEX_HEADER_SIZE, length + 1, bytes.data()))
        return WRONG_HEX_FORMAT;
    unsigned sum = 0;
    for (const unsigned char byte : header)
        sum += byte;
    for (std::size_t i = 0; i <= length; ++i)
        sum += bytes[i];
    if ((sum & 0xFF) != 0)
        return WRONG_HEX_CHECKSUM;

    // Address and start-address records are checked like data records but carry no bytes
    // for the image. Firmware comes in ascending addresses, so the end is the likely place.
    if (type == DATA_RECORD)
        hex_file_.try_emplace(hex_file_.end(), address)
            ->second.assign(bytes.begin(), bytes.begin() + length);
    return 0;
}

std::size_t A51HexReader::size() const { return hex_file_.size(); }
A51HexReader::const_iterator A51HexReader::begin() const { return hex_file_.begin(); }
A51HexReader::const_iterator A51HexReader::end() const { return hex_file_.end(); }
bool A51HexReader::empty() const { return hex_file_.empty(); }

} // namespace chip_tools::ucf_tools
