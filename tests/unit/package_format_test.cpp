// Decoding of the fixed records and the entry record's checks.
#include <gtest/gtest.h>

#include <cstring>

#include "inflate/inflater.h"
#include "format/package_format.h"
#include "package_writer.h"

namespace vondrel {
namespace {

TEST(PackageFormat, FieldsAreLittleEndianAtTheirOffsets)
{
    uint8_t header[kHeaderSize];
    // Each byte holds 0xA0 plus its offset, so a decoded value shows where it was read: 0xAFAEADAC
    // is bytes 12 to 15 taken low byte first, and 0xB7B6B5B4 is bytes 20 to 23.
    for (size_t i = 0; i < sizeof header; ++i)
        header[i] = static_cast<uint8_t>(0xA0 + i);
    PkgHeader decoded = decode_header(header);
    EXPECT_EQ(decoded.version, 0xAFAEADACu);
    EXPECT_EQ(decoded.table_offset, 0xB7B6B5B4u);

    // The file count is bytes 4 to 7; the 9s on either side would show up in the value if the
    // decoder read past its field.
    uint8_t table[kTableHeaderSize] = {9, 9, 9, 9, 0x01, 0x02, 0x03, 0x04, 9, 9, 9, 9};
    EXPECT_EQ(decode_table_header(table).file_count, 0x04030201u);

    // The 0xEE bytes sit in the word at offset 12, which none of the checked fields read. The flag
    // bytes {0, 1, 0, 0} decode to 0x100, so the flag is read as a whole 32-bit word, not as its
    // first byte.
    uint8_t block[kBlockHeaderSize] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0, 1, 0, 0};
    PkgBlockHeader decoded_block = decode_block_header(block);
    EXPECT_EQ(decoded_block.block_index, 1u);
    EXPECT_EQ(decoded_block.raw_length, 2u);
    EXPECT_EQ(decoded_block.stored_length, 3u);
    EXPECT_EQ(decoded_block.is_compressed, 0x100u);
}

TEST(PackageFormat, OnlyVersionsOneAndTwoAreRead)
{
    EXPECT_FALSE(is_accepted_version(0));
    EXPECT_TRUE(is_accepted_version(1));
    EXPECT_TRUE(is_accepted_version(2));
    EXPECT_FALSE(is_accepted_version(3));
    // This is version 1 with its bytes reversed, and it is refused like any other number.
    EXPECT_FALSE(is_accepted_version(0x01000000));
}

TEST(PackageFormat, MessagesNameTheAcceptedVersionsInWords)
{
    EXPECT_EQ(accepted_versions_in_words(), "1 and 2");
}

TEST(PackageFormat, EntryRecordNeedsItsFieldsAndATerminatedName)
{
    pkgwriter::Entry entry{"maps\\a.dat", {}};
    entry.block_count = 7;
    entry.data_offset = 0x12345678;
    // The writer's record fills the whole record room, which is more than the minimum the decoder
    // needs.
    pkgwriter::Bytes bytes = entry.record_bytes();
    ASSERT_EQ(bytes.size(), kRecordRoom);

    PkgEntryRecord record;
    ASSERT_EQ(decode_entry_record(bytes.data(), bytes.size(), record), RecordFault::none);
    EXPECT_STREQ(record.name, "maps\\a.dat");
    EXPECT_EQ(record.name_length, 10u);
    EXPECT_EQ(record.block_count, 7u);
    EXPECT_EQ(record.data_offset, 0x12345678u);

    // The minimum size is exactly enough; one byte less is too_short.
    EXPECT_EQ(decode_entry_record(bytes.data(), kRecordMinimumSize, record), RecordFault::none);
    EXPECT_EQ(decode_entry_record(bytes.data(), kRecordMinimumSize - 1, record), RecordFault::too_short);

    // With every byte of the name room non-zero there is no terminator. A zero in the room's last
    // byte is enough, and it gives the longest name a record can hold.
    std::memset(bytes.data(), 'n', kRecordNameRoom);
    EXPECT_EQ(decode_entry_record(bytes.data(), bytes.size(), record), RecordFault::name_unterminated);
    bytes[kRecordNameRoom - 1] = 0;
    EXPECT_EQ(decode_entry_record(bytes.data(), bytes.size(), record), RecordFault::none);
    EXPECT_EQ(record.name_length, kRecordNameRoom - 1);
}

TEST(Inflater, ReportsLengthRoomAndDamage)
{
    pkgwriter::Bytes content(1000, 'q');
    pkgwriter::Bytes stream = pkgwriter::zlib_compress(content);
    std::vector<uint8_t> room(2000);
    size_t inflated = 0;

    EXPECT_EQ(inflate_stream(stream.data(), stream.size(), room.data(), room.size(), inflated), InflateResult::ok);
    EXPECT_EQ(inflated, 1000u);
    // A room of exactly the content's 1000 bytes is enough. A room of 999 or 0 reports
    // insufficient_space.
    EXPECT_EQ(inflate_stream(stream.data(), stream.size(), room.data(), 1000, inflated), InflateResult::ok);
    EXPECT_EQ(inflate_stream(stream.data(), stream.size(), room.data(), 999, inflated),
              InflateResult::insufficient_space);
    EXPECT_EQ(inflate_stream(stream.data(), stream.size(), room.data(), 0, inflated),
              InflateResult::insufficient_space);

    // Bytes after the end of the stream are not looked at, whichever backend inflates.
    pkgwriter::Bytes with_trailer = stream;
    with_trailer.insert(with_trailer.end(), {1, 2, 3});
    inflated = 0;
    EXPECT_EQ(inflate_stream(with_trailer.data(), with_trailer.size(), room.data(), room.size(), inflated),
              InflateResult::ok);
    EXPECT_EQ(inflated, 1000u);

    pkgwriter::Bytes bad_checksum = stream;
    // Flipping the last byte damages the Adler-32 checksum that ends a zlib stream. Cutting off
    // six bytes loses that checksum, and an empty input is bad data rather than empty content.
    bad_checksum.back() ^= 1;
    EXPECT_EQ(inflate_stream(bad_checksum.data(), bad_checksum.size(), room.data(), room.size(), inflated),
              InflateResult::bad_data);
    EXPECT_EQ(inflate_stream(stream.data(), stream.size() - 6, room.data(), room.size(), inflated),
              InflateResult::bad_data);
    EXPECT_EQ(inflate_stream(stream.data(), 0, room.data(), room.size(), inflated), InflateResult::bad_data);

    // A stream of no content inflates into a room of zero and reports zero bytes.
    pkgwriter::Bytes empty_stream = pkgwriter::zlib_compress({});
    EXPECT_EQ(inflate_stream(empty_stream.data(), empty_stream.size(), room.data(), 0, inflated), InflateResult::ok);
    EXPECT_EQ(inflated, 0u);
}

}  // namespace
}  // namespace vondrel
