// The pull reader's checks. Texts are built only when a check fails: the walk pulls every entry
// and block of a package of many small files through here.
#include "format/package_pull_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "format/little_endian.h"
#include "format/package_encoding.h"

namespace vondrel {

namespace {

void append(std::string& text, const char* part) { text += part; }
void append(std::string& text, const std::string& part) { text += part; }
void append(std::string& text, uint64_t number) { text += std::to_string(number); }

// A fault's text from its parts, out of the way of the checks that pass: the walk pulls every
// entry and block of a package of many small files through them.
template <typename... Parts>
[[gnu::cold, gnu::noinline]] std::string joined(const Parts&... parts)
{
    std::string text;
    (append(text, parts), ...);
    return text;
}

}  // namespace

PackagePullReader::PackagePullReader(PackageSource& source, uint8_t* buffer, uint8_t* content, InflateCall inflate)
    : source_(source), reader_(source, buffer, kWorkBufferSize), content_(content), inflate_(inflate)
{
}

bool PackagePullReader::fail(ReadFault::Kind kind, std::string what)
{
    fault_.kind = kind;
    fault_.entry = kind == ReadFault::Kind::package || kind == ReadFault::Kind::version_refused ? 0 : entries_read_;
    fault_.header_taken = false;
    fault_.what = std::move(what);
    return false;
}

bool PackagePullReader::fail_block(bool header_taken, std::string what)
{
    blocks_done_ = true;
    fail(ReadFault::Kind::block, std::move(what));
    fault_.header_taken = header_taken;
    return false;
}

std::string PackagePullReader::fault_text() const
{
    switch (fault_.kind) {
    case ReadFault::Kind::none:
        return {};
    case ReadFault::Kind::version_refused:
        return "the package version is " + std::to_string(header_fields_.version) + "; only versions " +
               accepted_versions_in_words() + " are read";
    case ReadFault::Kind::package:
        return fault_.what;
    case ReadFault::Kind::table_breaks:
    case ReadFault::Kind::record:
    case ReadFault::Kind::block:
        break;
    }
    return "entry " + std::to_string(fault_.entry) + "/" + std::to_string(file_count_) + ": " + fault_.what;
}

// Why a view of the package came back empty: a package that ends too soon, or a read that
// failed (a failing disk or network share), which the system explains.
std::string PackagePullReader::missing() const
{
    const char* failure = reader_.read_failure();
    return failure == nullptr ? "lies beyond the end of the package" : std::string("cannot be read: ") + failure;
}

// The header is read straight from the package: the reader's windows are for the runs after it.
bool PackagePullReader::read_header_part(size_t from, size_t to)
{
    size_t got = 0;
    if (!source_.read_up_to(from, header_ + from, to - from, got))
        return fail(ReadFault::Kind::package,
                    std::string("the package header cannot be read: ") + source_.read_failure());
    if (got != to - from)
        return fail(ReadFault::Kind::package, "the package is too short to hold a header");
    return true;
}

bool PackagePullReader::open()
{
    // The version is checked before the rest of the header is needed.
    if (!read_header_part(0, kHeaderWord16Offset))
        return false;
    header_fields_ = decode_header(header_);
    if (!is_accepted_version(header_fields_.version))
        return fail(ReadFault::Kind::version_refused, {});
    if (!read_header_part(kHeaderWord16Offset, kHeaderSize))
        return false;
    header_fields_ = decode_header(header_);
    const uint8_t* table = reader_.view(ReadAheadWindow::Run::table, header_fields_.table_offset, kTableHeaderSize);
    if (table == nullptr)
        return fail(ReadFault::Kind::package,
                    joined("the file table at offset ", uint64_t{header_fields_.table_offset}, " ", missing()));
    std::memcpy(table_header_, table, kTableHeaderSize);
    file_count_ = decode_table_header(TableHeaderBytes(table_header_)).file_count;
    entry_at_ = static_cast<uint64_t>(header_fields_.table_offset) + kTableHeaderSize;
    return true;
}

bool PackagePullReader::next_entry(PulledEntry& entry)
{
    fault_.kind = ReadFault::Kind::none;
    blocks_done_ = true;
    // The count is compared before the increment, so a count of 0xFFFFFFFF cannot wrap.
    if (table_broken_ || entries_read_ == file_count_)
        return false;
    uint32_t number = entries_read_ + 1;
    entries_read_ = number;
    const uint8_t* length = reader_.view(ReadAheadWindow::Run::table, entry_at_, kEntryLengthSize);
    if (length == nullptr) {
        table_broken_ = true;
        if (const char* failure = reader_.read_failure())
            return fail(ReadFault::Kind::table_breaks,
                        joined("the file table at offset ", entry_at_, " cannot be read: ", failure));
        return fail(ReadFault::Kind::table_breaks,
                    joined("the file table ends at offset ", entry_at_, ", before this entry"));
    }
    uint32_t record_size = get_le32(length);
    if (record_size > kMaxCompressedRecord) {
        table_broken_ = true;
        return fail(ReadFault::Kind::table_breaks,
                    joined("the file table is damaged: the entry record at offset ", entry_at_, " declares ",
                           uint64_t{record_size}, " bytes (at most ", uint64_t{kMaxCompressedRecord}, ")"));
    }
    const uint8_t* compressed = reader_.view(ReadAheadWindow::Run::table, entry_at_ + kEntryLengthSize, record_size);
    if (compressed == nullptr) {
        table_broken_ = true;
        return fail(ReadFault::Kind::table_breaks, joined("the entry record at offset ", entry_at_, " (",
                                                          uint64_t{record_size}, " bytes) ", missing()));
    }
    entry.stored_at = entry_at_;
    entry.stored_size = record_size;
    entry_at_ += kEntryLengthSize + record_size;

    // A record read whole that does not decode refuses this entry alone.
    size_t inflated = 0;
    const char* why = nullptr;
    switch (inflate_(compressed, record_size, record_, sizeof record_, inflated, why)) {
    case InflateEnd::whole:
        break;
    case InflateEnd::damaged:
        return fail(ReadFault::Kind::record, "the entry record is damaged compressed data");
    case InflateEnd::too_long:
        return fail(ReadFault::Kind::record,
                    joined("the entry record inflates to more than ", uint64_t{kRecordRoom}, " bytes"));
    case InflateEnd::failed:
        return fail(ReadFault::Kind::record, why != nullptr ? why : "the inflater failed");
    }
    switch (decode_entry_record(record_, inflated, record_fields_)) {
    case RecordFault::too_short:
        return fail(ReadFault::Kind::record, "the entry record is too short");
    case RecordFault::name_unterminated:
        return fail(ReadFault::Kind::record,
                    joined("the entry name has no end within its ", uint64_t{kRecordNameRoom}, " bytes"));
    case RecordFault::none:
        break;
    }
    entry.number = number;
    entry.record = record_;
    entry.record_size = inflated;
    entry.fields = record_fields_;
    blocks_read_ = 0;
    block_at_ = record_fields_.data_offset;
    blocks_done_ = record_fields_.block_count == 0;
    return true;
}

bool PackagePullReader::take_block_header(BlockHeaderBytes bytes, PulledBlock& block)
{
    block.header = decode_block_header(bytes);
    block.word12 = get_le32(bytes.subspan<kBlockWord12Offset, 4>().data());
    block.ordinal = blocks_read_ + 1;
    block.offset = block_at_;
    // Widened so that an index of 0xFFFFFFFF ends the file instead of wrapping to 0.
    block.last = static_cast<uint64_t>(block.header.block_index) + 1 >= record_fields_.block_count;
    block.stored = nullptr;
    block.content = nullptr;
    block.content_size = 0;
    const PkgBlockHeader& fields = block.header;
    if (fields.stored_length > kMaxStoredLength || fields.raw_length > kMaxRawLength)
        return fail_block(false, joined("block ", uint64_t{block.ordinal}, " at offset ", block_at_, " declares ",
                                        uint64_t{fields.stored_length}, " stored and ", uint64_t{fields.raw_length},
                                        " raw bytes (at most ", uint64_t{kMaxStoredLength}, " each)"));
    return true;
}

bool PackagePullReader::stored_length_matches(const PulledBlock& block)
{
    const PkgBlockHeader& fields = block.header;
    if (fields.is_compressed != 0 || fields.raw_length == fields.stored_length)
        return true;
    return fail_block(true, joined("stored block ", uint64_t{block.ordinal}, " at offset ", block.offset,
                                   " declares ", uint64_t{fields.raw_length}, " raw bytes but holds ",
                                   uint64_t{fields.stored_length}));
}

void PackagePullReader::pass_block(const PulledBlock& block)
{
    blocks_read_ = block.ordinal;
    block_at_ = block.offset + kBlockHeaderSize + block.header.stored_length;
    blocks_done_ = block.last;
}

bool PackagePullReader::next_block(PulledBlock& block, BlockRead read)
{
    fault_.kind = ReadFault::Kind::none;
    if (blocks_done_)
        return false;
    const uint8_t* header = reader_.view(ReadAheadWindow::Run::blocks, block_at_, kBlockHeaderSize);
    if (header == nullptr)
        return fail_block(false, joined("block ", uint64_t{blocks_read_} + 1, " header at offset ", block_at_, " ",
                                        missing()));
    // Taken before the data's view, which may move the header's bytes.
    if (!take_block_header(BlockHeaderBytes(header, kBlockHeaderSize), block))
        return false;
    const PkgBlockHeader& fields = block.header;
    if (read != BlockRead::header) {
        uint64_t data_at = block_at_ + kBlockHeaderSize;
        block.stored = reader_.view(ReadAheadWindow::Run::blocks, data_at, fields.stored_length);
        if (block.stored == nullptr)
            return fail_block(true, joined("block ", uint64_t{block.ordinal}, " data at offset ", data_at, " (",
                                           uint64_t{fields.stored_length}, " bytes) ", missing()));
    }
    if (!stored_length_matches(block))
        return false;
    if (read == BlockRead::content) {
        block.content = block.stored;
        block.content_size = fields.stored_length;
        if (fields.is_compressed != 0) {
            const char* why = nullptr;
            if (inflate_(block.stored, fields.stored_length, content_, fields.raw_length, block.content_size, why) !=
                InflateEnd::whole)
                return fail_block(true, joined("block ", uint64_t{block.ordinal}, " at offset ", block_at_, ": ", why));
            block.content = content_;
        }
    }
    pass_block(block);
    return true;
}

bool PackagePullReader::next_block_header(PulledBlock& block, uint64_t package_size)
{
    fault_.kind = ReadFault::Kind::none;
    if (blocks_done_)
        return false;
    auto header_named = [&] { return joined("block ", uint64_t{blocks_read_} + 1, " header at offset ", block_at_); };
    // A header little data after the furthest one taken comes from the blocks' window, which
    // holds many such headers per read: a package of small files costs a few reads rather than
    // one a block. One further on is read alone, so that a package of large blocks is not read
    // whole; so is one behind it (an entry that shares an earlier entry's blocks), so that the
    // bytes between headers are read through once, not once for each of the entries a hostile
    // table points at one run of blocks.
    const bool read_through =
        block_at_ >= furthest_header_end_ && block_at_ - furthest_header_end_ <= kHeaderReadThroughGap;
    furthest_header_end_ = std::max(furthest_header_end_, block_at_ + kBlockHeaderSize);
    uint8_t bytes[kBlockHeaderSize];
    const uint8_t* header = nullptr;
    if (read_through) {
        header = reader_.view(ReadAheadWindow::Run::blocks, block_at_, kBlockHeaderSize);
        // A read through that fails may have failed ahead of the header (a bad stretch in the
        // data after it): the header is then read alone, as it would be further on.
        if (header == nullptr && reader_.read_failure() == nullptr)
            return fail_block(false, header_named() + " lies beyond the end of the package");
    }
    if (header == nullptr) {
        size_t got = 0;
        if (!source_.read_up_to(block_at_, bytes, sizeof bytes, got))
            return fail_block(false, header_named() + " cannot be read: " + source_.read_failure());
        if (got != sizeof bytes)
            return fail_block(false, header_named() + " lies beyond the end of the package");
        header = bytes;
    }
    if (!take_block_header(BlockHeaderBytes(header, kBlockHeaderSize), block))
        return false;
    uint64_t data_at = block_at_ + kBlockHeaderSize;
    if (data_at + block.header.stored_length > package_size)
        return fail_block(true, joined("block ", uint64_t{block.ordinal}, " data at offset ", data_at, " (",
                                       uint64_t{block.header.stored_length}, " bytes) lies beyond the end of the package"));
    if (!stored_length_matches(block))
        return false;
    pass_block(block);
    return true;
}

uint64_t PackagePullReader::package_length()
{
    // The last offset that holds a byte, found by doubling and then halving.
    uint8_t byte = 0;
    auto holds = [&](uint64_t offset) {
        size_t got = 0;
        return source_.read_up_to(offset, &byte, 1, got) && got == 1;
    };
    if (!holds(0))
        return 0;
    uint64_t inside = 0;
    uint64_t outside = 1;
    while (holds(outside)) {
        inside = outside;
        outside *= 2;
    }
    while (outside - inside > 1) {
        uint64_t middle = inside + (outside - inside) / 2;
        (holds(middle) ? inside : outside) = middle;
    }
    return inside + 1;
}

}  // namespace vondrel
