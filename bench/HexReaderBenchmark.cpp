// Loading the board firmware on every connection: the HEX reader against the least any reader
// must do with the same file, read it whole and turn every hex pair into a byte. The reader
// should stay within 5x of that floor.
#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::size_t IMAGE_SIZE = 64 * 1024;
// The record size the 8051 toolchains write.
constexpr std::size_t RECORD_DATA = 16;

// A full 64 KiB image in 16-byte records with CR LF, as firmware arrives from the toolchain.
class FirmwareFile {
public:
    FirmwareFile()
        : path_(std::filesystem::temp_directory_path() /
                ("korvan_hex_bench_" + std::to_string(::getpid()) + ".hex"))
    {
        static const char DIGITS[] = "0123456789ABCDEF";
        std::string text;
        const auto put_byte = [&text](unsigned value) {
            text += DIGITS[(value >> 4) & 0xF];
            text += DIGITS[value & 0xF];
        };
        for (std::size_t address = 0; address < IMAGE_SIZE; address += RECORD_DATA) {
            unsigned sum = RECORD_DATA + (address >> 8) + (address & 0xFF);
            text += ':';
            put_byte(RECORD_DATA);
            put_byte(address >> 8);
            put_byte(address & 0xFF);
            put_byte(0);
            for (std::size_t i = 0; i < RECORD_DATA; ++i) {
                const unsigned value = (address * 7 + i * 13) & 0xFF;
                put_byte(value);
                sum += value;
            }
            put_byte(-sum);
            text += "\r\n";
        }
        text += ":00000001FF\r\n";
        std::ofstream(path_, std::ios::binary) << text;
        size_ = text.size();
    }
    ~FirmwareFile() { std::filesystem::remove(path_); }
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    std::string path() const { return path_.string(); }
    std::size_t size() const { return size_; }

private:
    std::filesystem::path path_;
    std::size_t size_ = 0;
};

const FirmwareFile& firmware()
{
    static const FirmwareFile file;
    return file;
}

void HexReaderOpen(benchmark::State& state)
{
    const FirmwareFile& file = firmware();
    for (auto _ : state) {
        chip_tools::ucf_tools::A51HexReader reader;
        if (reader.open(file.path()) != chip_tools::errcode::success ||
            reader.size() != IMAGE_SIZE / RECORD_DATA)
            state.SkipWithError("the firmware did not read");
        benchmark::DoNotOptimize(reader);
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(HexReaderOpen)->Unit(benchmark::kMicrosecond);

constexpr std::array<unsigned char, 256> make_nibbles()
{
    std::array<unsigned char, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[c] = c - '0';
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = c - 'A' + 10;
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = c - 'a' + 10;
    return table;
}

// The floor: no validation, no records, no image; only the file's bytes into memory and the
// hex pairs into bytes.
void HexPlainDecode(benchmark::State& state)
{
    static constexpr auto NIBBLES = make_nibbles();
    const FirmwareFile& file = firmware();
    std::size_t decoded = 0;
    for (auto _ : state) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::vector<unsigned char> bytes;
        bytes.reserve(text.size() / 2);
        for (std::size_t i = 0; i + 1 < text.size();) {
            const char c = text[i];
            if (c == ':' || c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            bytes.push_back(
                static_cast<unsigned char>(NIBBLES[static_cast<unsigned char>(c)] << 4 |
                                           NIBBLES[static_cast<unsigned char>(text[i + 1])]));
            i += 2;
        }
        decoded = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    // Every record is 5 bytes of framing and checksum around its data.
    if (decoded != IMAGE_SIZE + (IMAGE_SIZE / RECORD_DATA) * 5 + 5)
        state.SkipWithError("the decode loop lost bytes");
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(HexPlainDecode)->Unit(benchmark::kMicrosecond);

} // namespace
