#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using chip_tools::ucf_tools::A51HexReader;
namespace errcode = chip_tools::errcode;
using Image = A51HexReader::HexFile;

std::string hex_fixture(const std::string& name)
{
    return std::string(KORVAN_TEST_FIXTURES) + "/hex/" + name;
}

Image image_of(const A51HexReader& reader) { return Image(reader.begin(), reader.end()); }

// One record in upper-case hex with its checksum.
std::string record_of(int address, int type, const std::vector<unsigned char>& data)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text = ":";
    unsigned sum = 0;
    const auto put = [&](unsigned value) {
        text += DIGITS[(value >> 4) & 0xF];
        text += DIGITS[value & 0xF];
        sum += value;
    };
    put(static_cast<unsigned>(data.size()));
    put((address >> 8) & 0xFF);
    put(address & 0xFF);
    put(type);
    for (const unsigned char byte : data)
        put(byte);
    put(-sum & 0xFF);
    return text;
}

std::vector<unsigned char> counting_bytes(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 3 + 1);
    return bytes;
}

// A hex file written to the test's temp folder, removed again with the object.
class TempHexFile {
public:
    TempHexFile(const std::string& name, const std::string& text)
        : path_(std::filesystem::path(::testing::TempDir()) / ("a51_" + name + ".hex"))
    {
        std::ofstream out(path_, std::ios::binary);
        out << text;
        EXPECT_TRUE(out.good()) << path_;
    }
    ~TempHexFile() { std::filesystem::remove(path_); }
    TempHexFile(const TempHexFile&) = delete;
    TempHexFile& operator=(const TempHexFile&) = delete;

    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// The image valid.hex describes; its records are deliberately not in address order.
const Image VALID_IMAGE = {
    {0x0000, {0x01, 0x02}},
    {0x0010, {0xAA, 0xBB, 0xCC}},
    {0x0100, {0xDE, 0xAD, 0xBE, 0xEF}},
    {0xFFF0, {0x12, 0x34}},
};

TEST(A51HexReader, StartsEmpty)
{
    A51HexReader reader;
    EXPECT_TRUE(reader.empty());
    EXPECT_EQ(reader.size(), 0u);
    EXPECT_EQ(reader.begin(), reader.end());
}

TEST(A51HexReader, ReadsEveryDataRecordInAscendingAddressOrder)
{
    A51HexReader reader;
    ASSERT_EQ(reader.open(hex_fixture("valid.hex")), errcode::success);

    EXPECT_FALSE(reader.empty());
    EXPECT_EQ(reader.size(), 4u);
    std::vector<int> keys;
    for (const auto& entry : reader)
        keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<int>{0x0000, 0x0010, 0x0100, 0xFFF0}));
    EXPECT_EQ(image_of(reader), VALID_IMAGE);
}

// Records are whitespace-separated tokens, so line endings, blank lines, indentation, several
// records on one line and the case of the hex digits must not change the image.
class A51HexReaderSameImage : public ::testing::TestWithParam<const char*> {};

TEST_P(A51HexReaderSameImage, ReadsLikeThePlainFile)
{
    A51HexReader reader;
    ASSERT_EQ(reader.open(hex_fixture(GetParam())), errcode::success);
    EXPECT_EQ(image_of(reader), VALID_IMAGE);
}

INSTANTIATE_TEST_SUITE_P(A51Layouts, A51HexReaderSameImage,
                         ::testing::Values("valid_crlf.hex", "valid_blank.hex", "valid_lower.hex"));

TEST(A51HexReader, EndOfFileRecordEndsReading)
{
    struct Case {
        const char* file;
        Image image;
    };
    const Case cases[] = {
        // Nothing before the end record: success with nothing loaded.
        {"eof_first.hex", {}},
        // The end record's checksum is not examined; the record after it is never read.
        {"eof_bad_checksum.hex", {{0x0000, {0x01, 0x02}}}},
        // Text and broken records after the end record do not matter.
        {"garbage_after_eof.hex", {{0x0000, {0x01, 0x02}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        A51HexReader reader;
        EXPECT_EQ(reader.open(hex_fixture(c.file)), errcode::success);
        EXPECT_EQ(image_of(reader), c.image);
        EXPECT_EQ(reader.empty(), c.image.empty());
    }
}

// The failure names the line of the record at fault and why.
TEST(A51HexReader, StopsAtFirstFailureKeepingWhatWasRead)
{
    struct Case {
        const char* file;
        errcode::errcode_t code;
        Image image;
        std::string problem;
    };
    const Case cases[] = {
        // Running out of records without an end record is a format error, yet the data stay.
        {"missing_eof.hex",
         errcode::wrong_file_format,
         {{0x0000, {0x01, 0x02}}, {0x0010, {0xAA, 0xBB, 0xCC}}},
         "line 3: the file ends without an end-of-file record"},
        // A comment line between records; the valid record after it is not read.
        {"stray_token.hex",
         errcode::wrong_file_format,
         {{0x0000, {0x01, 0x02}}},
         "line 2: no record: a record starts with ':'"},
        {"bad_checksum.hex",
         errcode::wrong_checksum,
         {{0x0000, {0x01, 0x02}}},
         "line 2: checksum 0xBD, where the record's bytes make 0xBC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        A51HexReader reader;
        EXPECT_EQ(reader.open(hex_fixture(c.file)), c.code);
        EXPECT_EQ(image_of(reader), c.image);
        EXPECT_EQ(reader.problem(), c.problem);
    }
    // A success after a failure has nothing to say.
    A51HexReader reader;
    ASSERT_EQ(reader.open(hex_fixture("bad_checksum.hex")), errcode::wrong_checksum);
    EXPECT_EQ(reader.open(hex_fixture("valid.hex")), errcode::success);
    EXPECT_EQ(reader.problem(), "");
}

TEST(A51HexReader, LaterRecordAtSameAddressReplacesAllBytes)
{
    A51HexReader reader;
    ASSERT_EQ(reader.open(hex_fixture("duplicate_address.hex")), errcode::success);
    // The second record is shorter: none of the first record's bytes may survive.
    EXPECT_EQ(image_of(reader), (Image{{0x0040, {0x44, 0x55}}}));
}

TEST(A51HexReader, AdjacentRecordsStaySeparateEntries)
{
    A51HexReader reader;
    ASSERT_EQ(reader.open(hex_fixture("adjacent.hex")), errcode::success);

    ASSERT_EQ(reader.size(), 2u);
    auto it = reader.begin();
    EXPECT_EQ(it->first, 0);
    ASSERT_EQ(it->second.size(), 16u);
    EXPECT_EQ(it->second.front(), 0x00);
    EXPECT_EQ(it->second.back(), 0x0F);
    ++it;
    EXPECT_EQ(it->first, 16);
    ASSERT_EQ(it->second.size(), 16u);
    EXPECT_EQ(it->second.front(), 0x10);
    EXPECT_EQ(it->second.back(), 0x1F);
}

// Extended address records move the data after them, as far as the memory reaches: here the
// board's 16 KiB. A base of 0 changes nothing; the shipped firmware may carry one.
TEST(A51HexReader, ExtendedAddressRecordsMoveTheDataAfterThemWithinTheMemory)
{
    const std::string beyond = " bytes the memory holds";
    struct Case {
        const char* name;
        std::vector<std::string> records; // one a line, an end record after them
        errcode::errcode_t code;
        Image image;
        std::string problem;
    };
    const Case cases[] = {
        {"linear_base_0",
         {record_of(0, 4, {0x00, 0x00}), record_of(0x20, 0, {1, 2, 3})},
         errcode::success,
         {{0x20, {1, 2, 3}}},
         ""},
        // A start address is checked but carries nothing; a linear address of 0 sets the
        // segment's base back.
        {"segment_base_then_linear_0",
         {record_of(0, 2, {0x01, 0x00}), record_of(0x80, 0, {0x5A}), record_of(0, 5, {0, 0, 0, 0}),
          record_of(0, 4, {0x00, 0x00}), record_of(0x80, 0, {0xA5})},
         errcode::success,
         {{0x1080, {0x5A}}, {0x0080, {0xA5}}},
         ""},
        {"up_to_the_last_byte",
         {record_of(0, 2, {0x03, 0xFF}), record_of(0, 0, counting_bytes(16))},
         errcode::success,
         {{0x3FF0, counting_bytes(16)}},
         ""},
        {"one_byte_past_the_end",
         {record_of(0, 2, {0x03, 0xFF}), record_of(0, 0, counting_bytes(17))},
         errcode::wrong_file_format,
         {},
         "line 2: data at 0x3FF0-0x4000, beyond the 0x4000" + beyond},
        {"past_the_end_without_a_base",
         {record_of(0x20, 0, {1}), record_of(0x4000, 0, {2})},
         errcode::wrong_file_format,
         {{0x20, {1}}},
         "line 2: data at 0x4000-0x4000, beyond the 0x4000" + beyond},
        // Keyed by their own 16-bit addresses, the segments would overwrite each other.
        {"second_64_KiB_segment",
         {record_of(0, 0, {1}), record_of(0, 4, {0x00, 0x01}), record_of(0, 0, {2})},
         errcode::wrong_file_format,
         {{0, {1}}},
         "line 2: extended linear address 0x0001 puts the data after it at 0x10000 and above, "
         "beyond the 0x4000" +
             beyond},
        {"segment_base_past_the_end",
         {record_of(0, 2, {0x04, 0x00}), record_of(0, 0, {1})},
         errcode::wrong_file_format,
         {},
         "line 1: extended segment address 0x0400 puts the data after it at 0x4000 and above, "
         "beyond the 0x4000" +
             beyond},
        {"linear_address_of_three_bytes",
         {record_of(0, 4, {0, 0, 0})},
         errcode::wrong_file_format,
         {},
         "line 1: an extended linear address record holds 2 bytes, not 3"},
        {"segment_address_of_one_byte",
         {record_of(0, 2, {0})},
         errcode::wrong_file_format,
         {},
         "line 1: an extended segment address record holds 2 bytes, not 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const std::string& record : c.records)
            text += record + "\n";
        const TempHexFile file(c.name, text + ":00000001FF\n");
        A51HexReader reader(0x4000);
        EXPECT_EQ(reader.open(file.path()), c.code);
        EXPECT_EQ(image_of(reader), c.image);
        EXPECT_EQ(reader.problem(), c.problem);
    }
}

// Without a memory given, the 8051's whole code space: a record may end at 0xFFFF, not beyond.
TEST(A51HexReader, CodeSpaceIsTheMemoryByDefault)
{
    const TempHexFile file("code_space", record_of(0xFFFF, 0, {1}) + "\n" +
                                             record_of(0xFFFF, 0, {1, 2}) + "\n:00000001FF\n");
    A51HexReader reader;
    EXPECT_EQ(reader.open(file.path()), errcode::wrong_file_format);
    EXPECT_EQ(image_of(reader), (Image{{0xFFFF, {1}}}));
    EXPECT_EQ(reader.problem(),
              "line 2: data at 0xFFFF-0x10000, beyond the 0x10000 bytes the memory holds");
}

TEST(A51HexReader, MissingFileFailsToOpen)
{
    A51HexReader reader;
    EXPECT_EQ(reader.open(hex_fixture("no_such_file.hex")), errcode::failed_open_file);
    EXPECT_TRUE(reader.empty());
}

TEST(A51HexReader, SecondOpenAddsToTheImage)
{
    A51HexReader reader;
    ASSERT_EQ(reader.open(hex_fixture("valid.hex")), errcode::success);
    // more.hex rewrites address 0 and adds 0x200.
    ASSERT_EQ(reader.open(hex_fixture("more.hex")), errcode::success);

    Image expected = VALID_IMAGE;
    expected[0x0000] = {0x77, 0x66};
    expected[0x0200] = {0x99};
    EXPECT_EQ(image_of(reader), expected);

    // A file with no data must not clear what is already there.
    ASSERT_EQ(reader.open(hex_fixture("eof_first.hex")), errcode::success);
    EXPECT_EQ(image_of(reader), expected);
}

// One record under test followed by a valid end record, so only that record decides the result.
struct RecordCase {
    const char* name;
    std::string record;
    errcode::errcode_t code;
    Image image;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class A51HexReaderRecord : public ::testing::TestWithParam<RecordCase> {
protected:
    void SetUp() override
    {
        path_ = std::filesystem::path(::testing::TempDir()) /
                (std::string("a51_record_") + GetParam().name + ".hex");
        std::ofstream out(path_, std::ios::binary);
        out << GetParam().record << "\n:00000001FF\n";
        ASSERT_TRUE(out.good());
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::filesystem::path path_;
};

TEST_P(A51HexReaderRecord, OpenResultAndImage)
{
    A51HexReader reader;
    EXPECT_EQ(reader.open(path_.string()), GetParam().code);
    EXPECT_EQ(image_of(reader), GetParam().image);
}

INSTANTIATE_TEST_SUITE_P(
    A51Records, A51HexReaderRecord,
    ::testing::Values(
        // Length and address of an end record are not examined, nor is a missing checksum.
        RecordCase{"EndRecordHeaderOnly", ":10ABCD01", errcode::success, {}},
        RecordCase{"OneDataByte", ":0100000041BE", errcode::success, {{0x0000, {0x41}}}},
        RecordCase{"BothAddressBytesInChecksum",
                   ":02123400FFFEBB",
                   errcode::success,
                   {{0x1234, {0xFF, 0xFE}}}},
        // The other bytes sum to exactly 0x100, so the two's complement checksum is 00.
        RecordCase{"ChecksumWrapsToZero", ":01000000FF00", errcode::success, {{0x0000, {0xFF}}}},
        RecordCase{"TextAfterChecksum", ":0100000041BEXYZ", errcode::success, {{0x0000, {0x41}}}},
        RecordCase{"ExtendedLinearAddress", ":020000040000FA", errcode::success, {}},
        RecordCase{"WrongChecksum", ":0100000041BF", errcode::wrong_checksum, {}},
        RecordCase{"AddressRecordWrongChecksum", ":020000040000FB", errcode::wrong_checksum, {}},
        // A character that is not a hex digit is a format error, even where the checksum
        // would still add up if it were read as 0.
        RecordCase{"NonHexDigits", ":01000000GG00", errcode::wrong_file_format, {}},
        RecordCase{
            "NonHexDigitChecksumStillAddsUp", ":010000000GFF", errcode::wrong_file_format, {}},
        RecordCase{"NonHexDigitInHeader", ":0100Z00041BE", errcode::wrong_file_format, {}},
        RecordCase{"NonHexDigitInChecksum", ":0100000041B-", errcode::wrong_file_format, {}},
        RecordCase{"ZeroLengthData", ":0000000000", errcode::wrong_file_format, {}},
        RecordCase{"ZeroLengthAddressRecord", ":00000004FC", errcode::wrong_file_format, {}},
        RecordCase{"DataOneCharShort", ":02000000012FB", errcode::wrong_file_format, {}},
        RecordCase{"ChecksumOneCharShort", ":0100000041B", errcode::wrong_file_format, {}},
        RecordCase{"ShortHeader", ":000000", errcode::wrong_file_format, {}},
        RecordCase{"ColonOnly", ":", errcode::wrong_file_format, {}},
        RecordCase{"NoColon", "0100000041BE", errcode::wrong_file_format, {}},
        RecordCase{"ByteOrderMark", "\xEF\xBB\xBF:0100000041BE", errcode::wrong_file_format, {}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    A51RecordLength, A51HexReaderRecord,
    ::testing::Values(
        // 255 data bytes make the longest record the format allows, 521 characters.
        RecordCase{"LongestRecord",
                   record_of(0x4000, 0, counting_bytes(255)),
                   errcode::success,
                   {{0x4000, counting_bytes(255)}}},
        // One character more is too long even where it would sit after the checksum.
        RecordCase{"LongestRecordPlusOne",
                   record_of(0x4000, 0, counting_bytes(255)) + "0",
                   errcode::wrong_file_format,
                   {}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// The last record of a file needs no line ending after it.
TEST(A51HexReader, RecordAtTheVeryEndOfTheFile)
{
    {
        const TempHexFile file("eof_unterminated", ":0100000041BE\n:00000001FF");
        A51HexReader reader;
        EXPECT_EQ(reader.open(file.path()), errcode::success);
        EXPECT_EQ(image_of(reader), (Image{{0x0000, {0x41}}}));
    }
    {
        const TempHexFile file("data_unterminated", ":0100000041BE\n:0100100042AD");
        A51HexReader reader;
        EXPECT_EQ(reader.open(file.path()), errcode::wrong_file_format);
        EXPECT_EQ(image_of(reader), (Image{{0x0000, {0x41}}, {0x0010, {0x42}}}));
    }
}

// A full 64 KiB image, at both extremes of record size. One-byte records with CR LF and a
// blank line after each are the largest file real firmware makes and must stay well inside
// the bound on the text; the longest records cross any read buffer in their middle.
TEST(A51HexReader, ReadsAFullImageInShortestAndLongestRecords)
{
    struct Case {
        std::size_t record_size;
        const char* separator;
    };
    for (const Case c : {Case{1, "\r\n\r\n"}, Case{255, "\n"}}) {
        SCOPED_TRACE(c.record_size);
        std::string text = record_of(0, 4, {0x00, 0x00}) + c.separator;
        Image expected;
        for (std::size_t address = 0; address < 0x10000; address += c.record_size) {
            std::vector<unsigned char> data(std::min(c.record_size, 0x10000 - address));
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<unsigned char>((address + i) ^ ((address + i) >> 8));
            text += record_of(static_cast<int>(address), 0, data) + c.separator;
            expected[static_cast<int>(address)] = data;
        }
        text += ":00000001FF\r\n";
        EXPECT_LT(2 * text.size(), A51HexReader::MAX_HEX_TEXT_SIZE);

        const TempHexFile file("full_image_" + std::to_string(c.record_size), text);
        A51HexReader reader;
        ASSERT_EQ(reader.open(file.path()), errcode::success);
        EXPECT_EQ(image_of(reader), expected);
    }
}

// A file that never ends yields one token without end; it is rejected after the longest
// record's worth of characters instead of filling memory forever.
TEST(A51HexReader, EndlessFileIsAFormatError)
{
    ASSERT_TRUE(std::filesystem::exists("/dev/zero"));
    A51HexReader reader;
    EXPECT_EQ(reader.open("/dev/zero"), errcode::wrong_file_format);
    EXPECT_TRUE(reader.empty());
    EXPECT_EQ(reader.problem(),
              "line 1: a record longer than 521 characters, the longest the format allows");
}

// The end record must be complete within MAX_HEX_TEXT_SIZE characters; what follows it then
// does not matter. Blank lines pad the text up to and past the bound.
TEST(A51HexReader, TextBeforeTheEndRecordIsBounded)
{
    const std::string end_record = ":00000001FF";
    const std::size_t fits = A51HexReader::MAX_HEX_TEXT_SIZE - end_record.size();
    struct Case {
        const char* name;
        std::size_t padding;
        std::string after;
        errcode::errcode_t code;
    };
    const Case cases[] = {
        {"ends_at_bound", fits, "", errcode::success},
        {"line_end_past_bound", fits, "\n", errcode::success},
        {"garbage_past_bound", fits, "\nGARBAGE", errcode::success},
        {"one_past_bound", fits + 1, "", errcode::wrong_file_format},
        {"far_past_bound", 2 * fits, "\n", errcode::wrong_file_format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempHexFile file(c.name, std::string(c.padding, '\n') + end_record + c.after);
        A51HexReader reader;
        EXPECT_EQ(reader.open(file.path()), c.code);
    }
}

} // namespace
