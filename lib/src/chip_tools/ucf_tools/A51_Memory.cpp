#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace chip_tools::ucf_tools {

namespace {
constexpr std::size_t LENGTH_POSITION = 1;
constexpr std::size_t ADDRESS_POSITION = 3;
constexpr std::size_t TYPE_POSITION = 7;
constexpr std::size_t BYTE_SIZE = 2;
constexpr std::size_t CHECKSUM_SIZE = 2;
} // namespace

A51HexReader::A51HexReader() = default;
A51HexReader::~A51HexReader() = default;

errcode::errcode_t A51HexReader::open(const std::string& hex_file_name)
{
    std::ifstream file(hex_file_name);
    if (!file)
        return errcode::failed_open_file;
    std::string record;
    while (file >> record) {
        switch (add_record(record)) {
        case 0:
            continue;
        case END_OF_FILE:
            return errcode::success;
        case WRONG_HEX_CHECKSUM:
            return errcode::wrong_checksum;
        default:
            return errcode::wrong_file_format;
        }
    }
    // The records ran out before an end-of-file record: the image may be truncated.
    return errcode::wrong_file_format;
}

int A51HexReader::hex2dec(const std::string& field)
{
    int value = 0;
    std::istringstream(field) >> std::hex >> value;
    return value;
}

int A51HexReader::add_record(const std::string& record)
{
    // Every field is hexadecimal: a stray character would otherwise read as a zero digit and
    // could still pass the checksum, loading corrupt firmware as if it were sound.
    const auto all_hex = [&record](std::size_t from, std::size_t to) {
        return std::all_of(record.begin() + from, record.begin() + to,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    if (record.empty() || record[0] != ':' || record.size() < HEX_HEADER_SIZE ||
        !all_hex(1, HEX_HEADER_SIZE))
        return WRONG_HEX_FORMAT;
    const int type = hex2dec(record.substr(TYPE_POSITION, HEX_TYPE_SIZE));
    // The end-of-file record ends the file whatever its other fields hold.
    if (type == END_OF_FILE)
        return END_OF_FILE;
    const int address = hex2dec(record.substr(ADDRESS_POSITION, HEX_ADDRESS_SIZE));
    const int length = hex2dec(record.substr(LENGTH_POSITION, HEX_LENGTH_SIZE));
    if (length <= 0)
        return WRONG_HEX_FORMAT;
    const std::size_t checksum_position = HEX_HEADER_SIZE + BYTE_SIZE * length;
    if (record.size() < checksum_position + CHECKSUM_SIZE ||
        !all_hex(HEX_HEADER_SIZE, checksum_position + CHECKSUM_SIZE))
        return WRONG_HEX_FORMAT;

    std::vector<unsigned char> data(length);
    unsigned sum = length + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
    for (int i = 0; i < length; ++i) {
        data[i] = static_cast<unsigned char>(
            hex2dec(record.substr(HEX_HEADER_SIZE + BYTE_SIZE * i, BYTE_SIZE)));
        sum += data[i];
    }
    sum += hex2dec(record.substr(checksum_position, CHECKSUM_SIZE));
    if ((sum & 0xFF) != 0)
        return WRONG_HEX_CHECKSUM;

    // Address and start-address records are checked like data records but carry no bytes
    // for the image.
    if (type == DATA_RECORD)
        hex_file_[address] = std::move(data);
    return 0;
}

std::size_t A51HexReader::size() const { return hex_file_.size(); }
A51HexReader::const_iterator A51HexReader::begin() const { return hex_file_.begin(); }
A51HexReader::const_iterator A51HexReader::end() const { return hex_file_.end(); }
bool A51HexReader::empty() const { return hex_file_.empty(); }

} // namespace chip_tools::ucf_tools
