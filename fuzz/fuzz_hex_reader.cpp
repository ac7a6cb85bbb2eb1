#include "FuzzCheck.hpp"
#include "MemoryFile.hpp"

#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace errcode = chip_tools::errcode;
using chip_tools::ucf_tools::A51HexReader;

namespace {

// One data record per entry, in the form the reader must take back unchanged.
std::string to_hex(const A51HexReader& image)
{
    std::string text;
    char field[16];
    for (const auto& [address, bytes] : image) {
        unsigned sum = bytes.size() + (address >> 8) + (address & 0xFF);
        std::snprintf(field, sizeof field, ":%02X%04X00", static_cast<unsigned>(bytes.size()),
                      static_cast<unsigned>(address));
        text += field;
        for (unsigned char byte : bytes) {
            std::snprintf(field, sizeof field, "%02X", byte);
            text += field;
            sum += byte;
        }
        std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    return text + ":00000001FF\n";
}

// Where a block boundary falls inside the input: any place, and a small change moves it.
std::size_t cut(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (std::size_t k = 0; k < size; ++k)
        hash = (hash ^ data[k]) * 16777619u;
    return hash % (size + 1);
}

using Image = A51HexReader::HexFile;
Image image_of(const A51HexReader& reader) { return Image(reader.begin(), reader.end()); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input("hex_input");
    static MemoryFile again("hex_again");

    A51HexReader reader;
    const errcode::errcode_t code = reader.open(input.write(data, size));
    FUZZ_CHECK(code == errcode::success || code == errcode::wrong_file_format ||
               code == errcode::wrong_checksum);
    // Entries read before a failing record stay, so the bounds hold whatever the result.
    for (const auto& [address, bytes] : reader) {
        FUZZ_CHECK(address >= 0);
        FUZZ_CHECK(address + bytes.size() <= A51HexReader::CODE_SPACE_SIZE);
        FUZZ_CHECK(!bytes.empty() && bytes.size() <= 255);
    }

    // Blank lines in front change nothing, even when they push a block boundary into a record.
    A51HexReader shifted;
    const std::size_t boundary = std::min(cut(data, size), MemoryFile::BLOCK);
    FUZZ_CHECK(shifted.open(again.write(data, size, MemoryFile::BLOCK - boundary)) == code);
    FUZZ_CHECK(image_of(shifted) == image_of(reader));

    if (code != errcode::success)
        return 0;

    const std::string written = to_hex(reader);
    A51HexReader reread;
    FUZZ_CHECK(reread.open(again.write(written.data(), written.size())) == errcode::success);
    FUZZ_CHECK(image_of(reread) == image_of(reader));
    return 0;
}
