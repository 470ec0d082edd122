// Opening a package (its table and block headers read once) and reading one entry's content,
// whole or a range of it, at the cost of the blocks that range covers.
#include "vondrel/package.h"

#include "vondrel/block_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "extract/inflate_for_reading.h"
#include "format/package_pull_reader.h"
#include "format/read_ahead_window.h"
#include "format/shared_data_guard.h"
#include "inflate/inflater.h"
#include "names/entry_name.h"
#include "names/shown_name.h"
#include "made_errors.h"
#include "package_state.h"

namespace vondrel::api {

namespace {

std::string shown_name_of(const Entry& entry)
{
    ShownName shown;
    EntryName name{entry.name, entry.raw_name, entry.name_is_text};
    return std::string(shown.of(name));
}

// The fewest bytes an entry takes in a package: its record's length word alone (a record that
// does not decode is still an entry). The room reserved for the table's entries is bounded by
// the package's size over it, and by a count.
constexpr uint64_t kSmallestStoredEntry = kEntryLengthSize;
constexpr uint64_t kMostEntriesReservedAhead = 1u << 20;

// Reads the table and every block header: the entries, where their blocks lie, and the faults.
Error scan(Package::State& state)
{
    std::vector<uint8_t> buffer(kWorkBufferSize);
    PackagePullReader reader(*state.source, buffer.data(), nullptr, inflate_for_reading);
    if (!reader.open()) {
        bool refused = reader.fault().kind == ReadFault::Kind::version_refused;
        return failure(refused ? ErrorKind::version_refused : ErrorKind::damaged_package, reader.fault_text());
    }
    state.version = reader.header().version;
    state.file_count = reader.file_count();
    // Room for the entries the table declares, as far as the package could hold them: growing
    // the array instead would hold the old one and the new at once. Room not written to takes
    // address space only.
    const uint64_t could_hold = std::min<uint64_t>(state.size / kSmallestStoredEntry, kMostEntriesReservedAhead);
    state.entries.reserve(static_cast<size_t>(std::min<uint64_t>(state.file_count, could_hold)));
    state.first_block.reserve(state.entries.capacity() + 1);
    // Every block header counts against the bound on a package without shared data, as in the
    // walk: entries pointed many times at one run of blocks would otherwise make the opening
    // read headers for a time that grows with the square of the package's size.
    SharedDataGuard guard(state.size, true);
    bool bound_passed = false;
    PulledEntry pulled;
    PulledBlock block;
    while (!bound_passed) {
        if (!reader.next_entry(pulled)) {
            if (!reader.faulted())
                break;
            const ReadFault& fault = reader.fault();
            if (fault.kind == ReadFault::Kind::table_breaks) {
                state.faults.push_back(
                    entry_error(ErrorKind::damaged_package, fault.entry, state.file_count, nullptr, fault.what));
                break;
            }
            Entry entry;
            entry.number = fault.entry;
            entry.state = EntryState::unreadable_record;
            state.entry_fault_at.push_back(state.faults.size());
            state.faults.push_back(
                entry_error(ErrorKind::damaged_entry, fault.entry, state.file_count, nullptr, fault.what));
            state.entries.push_back(std::move(entry));
            state.first_block.push_back(state.blocks.size());
            continue;
        }
        Entry entry;
        entry.number = pulled.number;
        entry.raw_name.assign(pulled.fields.name, pulled.fields.name_length);
        entry.name = entry.raw_name;
        if (state.code_page != nullptr && !state.code_page->to_utf8(entry.raw_name, entry.name)) {
            entry.name = entry.raw_name;
            entry.name_is_text = false;
        }
        const size_t first = state.blocks.size();
        while (reader.next_block_header(block, state.size)) {
            if (!guard.take_block(block.header.raw_length, block.header.stored_length, block.header.is_compressed != 0)) {
                bound_passed = true;
                break;
            }
            BlockPlace place;
            place.offset = block.offset;
            place.content_start = entry.size;
            place.ordinal = block.ordinal;
            place.header_index = block.header.block_index;
            place.raw_length = block.header.raw_length;
            place.stored_length = block.header.stored_length;
            place.compressed = block.header.is_compressed != 0;
            state.blocks.push_back(place);
            entry.size += place.raw_length;
            entry.stored_size += place.stored_length;
            entry.compressed_blocks += place.compressed ? 1 : 0;
        }
        if (bound_passed) {
            state.blocks.resize(first);
            state.faults.push_back(entry_error(
                ErrorKind::damaged_package, entry.number, state.file_count, nullptr,
                "the content would pass " + std::to_string(guard.bound()) + " bytes, " +
                    std::to_string(kMostContentPerStoredByte) +
                    " times the package's size, which a package reaches only when its entries share their data: "
                    "stopped here"));
            break;
        }
        entry.blocks = static_cast<uint32_t>(state.blocks.size() - first);
        if (reader.faulted()) {
            entry.state = EntryState::damaged_blocks;
            std::string shown = shown_name_of(entry);
            state.entry_fault_at.push_back(state.faults.size());
            state.faults.push_back(
                entry_error(ErrorKind::damaged_entry, entry.number, state.file_count, &shown, reader.fault().what));
        }
        state.entries.push_back(std::move(entry));
        state.first_block.push_back(state.blocks.size());
    }
    return {};
}

Error open_state(std::unique_ptr<Package::State> state, const OpenSettings& settings,
                 std::unique_ptr<Package::State>& opened)
{
    if (!settings.code_page.empty()) {
        std::string why;
        state->code_page = NameCodePage::open(settings.code_page, why);
        if (state->code_page == nullptr)
            return failure(ErrorKind::bad_argument, why);
    }
    Error error = scan(*state);
    if (!error.ok())
        return error;
    opened = std::move(state);
    return {};
}

// Reads block `block` of entry `number` (its header again, and its stored data) into `stored`,
// which has room for both, and inflates it into `room`; `content` is then the block's content,
// `block.raw_length` bytes. A header that no longer reads as it did when the package was opened
// means the file changed under the reader: its bytes are not trusted.
Error load_block(Package::State& state, uint32_t number, const BlockPlace& block, uint8_t* stored, uint8_t* room,
                 const uint8_t*& content)
{
    const Entry& entry = state.entries[number - 1];
    auto named = [&](ErrorKind kind, std::string text) {
        std::string shown = shown_name_of(entry);
        return entry_error(kind, number, state.file_count, &shown, std::move(text));
    };
    uint64_t data_at = block.offset + kBlockHeaderSize;
    size_t got = 0;
    std::string where = "block " + std::to_string(block.ordinal) + " data at offset " + std::to_string(data_at) +
                        " (" + std::to_string(block.stored_length) + " bytes) ";
    if (!state.source->read_up_to(block.offset, stored, kBlockHeaderSize + block.stored_length, got))
        return named(ErrorKind::read_failed, where + "cannot be read: " + state.source->read_failure());
    if (got != kBlockHeaderSize + block.stored_length)
        return named(ErrorKind::damaged_entry, where + "lies beyond the end of the package");
    PkgBlockHeader header = decode_block_header(BlockHeaderBytes(stored, kBlockHeaderSize));
    if (header.block_index != block.header_index || header.raw_length != block.raw_length ||
        header.stored_length != block.stored_length || (header.is_compressed != 0) != block.compressed)
        return named(ErrorKind::damaged_package, "the package changed since it was opened: block " +
                                                     std::to_string(block.ordinal) + "'s header at offset " +
                                                     std::to_string(block.offset) + " reads differently now");
    content = stored + kBlockHeaderSize;
    if (!block.compressed)
        return {};
    size_t produced = 0;
    InflateResult result = inflate_stream(content, block.stored_length, room, block.raw_length, produced);
    std::string at = "block " + std::to_string(block.ordinal) + " at offset " + std::to_string(block.offset);
    if (result != InflateResult::ok)
        return named(ErrorKind::damaged_entry, at + ": " + inflate_result_text(result));
    // A short block would move every later byte of the entry: its declared length is trusted
    // by the ranges, so it must hold.
    if (produced != block.raw_length)
        return named(ErrorKind::damaged_entry, at + " inflates to " + std::to_string(produced) +
                                                   " bytes, not the " + std::to_string(block.raw_length) +
                                                   " its header declares");
    content = room;
    return {};
}

// The first of `blocks` (in content order) that holds content at `offset` or after it.
std::span<const BlockPlace>::iterator first_block_at(std::span<const BlockPlace> blocks, uint64_t offset)
{
    auto first = std::upper_bound(blocks.begin(), blocks.end(), offset,
                                  [](uint64_t at, const BlockPlace& block) { return at < block.content_start; });
    if (first != blocks.begin())
        --first;
    return first;
}

// Hands `length` bytes of the entry's content from `offset` to `out`, reading and inflating only
// the blocks they lie in; `fetch(block, content)` makes each block's content available.
template <typename Fetch, typename Out>
Error read_content(const Package::State& state, uint32_t number, uint64_t offset, uint64_t length, Fetch&& fetch,
                   Out&& out)
{
    if (number == 0 || number > state.entries.size())
        return failure(ErrorKind::no_such_entry, "the package has no entry " + std::to_string(number));
    const Entry& entry = state.entries[number - 1];
    const Error& fault = state.fault_of(number);
    if (entry.state == EntryState::unreadable_record)
        return fault;
    if (offset > entry.size)
        return entry_error(ErrorKind::bad_argument, number, state.file_count, nullptr,
                           "offset " + std::to_string(offset) + " lies past the entry's " + std::to_string(entry.size) +
                               " bytes");
    length = std::min(length, entry.size - offset);
    const std::span<const BlockPlace> blocks = state.blocks_of(number);
    uint64_t end = offset + length;
    for (auto block = first_block_at(blocks, offset); length != 0 && block != blocks.end() && block->content_start < end; ++block) {
        if (block->raw_length == 0)
            continue;
        const uint8_t* content = nullptr;
        Error error = fetch(*block, content);
        if (!error.ok())
            return error;
        uint64_t from = std::max(offset, block->content_start) - block->content_start;
        uint64_t to = std::min<uint64_t>(end - block->content_start, block->raw_length);
        if (!out(content + from, static_cast<size_t>(to - from))) {
            std::string shown = shown_name_of(entry);
            return entry_error(ErrorKind::cancelled, number, state.file_count, &shown, "the sink took no more content");
        }
    }
    // The content ends where a damaged block header cut it: a read of the whole entry says so.
    if (end == entry.size && entry.state == EntryState::damaged_blocks)
        return fault;
    return {};
}

// Reads through the package's own buffers: one thread at a time.
template <typename Out>
Error read_content(Package::State& state, uint32_t number, uint64_t offset, uint64_t length, Out&& out)
{
    auto fetch = [&](const BlockPlace& block, const uint8_t*& content) {
        state.stored.resize(kBlockHeaderSize + kWorkBufferSize);
        state.content.resize(kWorkBufferSize);
        return load_block(state, number, block, state.stored.data(), state.content.data(), content);
    };
    return read_content(state, number, offset, length, fetch, std::forward<Out>(out));
}
}  // namespace

const Error& Package::State::fault_of(uint32_t number) const
{
    static const Error none;
    auto found = std::lower_bound(entry_fault_at.begin(), entry_fault_at.end(), number,
                                  [&](size_t at, uint32_t wanted) { return faults[at].entry < wanted; });
    return found != entry_fault_at.end() && faults[*found].entry == number ? faults[*found] : none;
}

Package::Package(std::unique_ptr<State> state) : state_(std::move(state)) {}
Package::~Package() = default;

Error Package::open(const std::string& path, const OpenSettings& settings, std::unique_ptr<Package>& package)
{
    auto state = std::make_unique<State>();
    state->own_file = std::make_unique<HostPackageFile>();
    if (!state->own_file->open(path.c_str()))
        return failure(ErrorKind::cannot_open, "cannot open the package: " + state->own_file->open_failure());
    state->source = state->own_file.get();
    state->size = state->own_file->size();
    std::unique_ptr<State> opened;
    Error error = open_state(std::move(state), settings, opened);
    if (error.ok())
        package.reset(new Package(std::move(opened)));
    return error;
}

Error Package::open(ByteSource& source, const OpenSettings& settings, std::unique_ptr<Package>& package)
{
    auto state = std::make_unique<State>();
    state->caller_source = std::make_unique<CallerSource>(source);
    state->source = state->caller_source.get();
    state->size = source.size();
    std::unique_ptr<State> opened;
    Error error = open_state(std::move(state), settings, opened);
    if (error.ok())
        package.reset(new Package(std::move(opened)));
    return error;
}

uint32_t Package::version() const { return state_->version; }
const std::vector<Entry>& Package::entries() const { return state_->entries; }
const std::vector<Error>& Package::faults() const { return state_->faults; }

Error Package::read(uint32_t number, std::vector<uint8_t>& content)
{
    content.clear();
    return read_content(*state_, number, 0, UINT64_MAX, [&](const uint8_t* data, size_t size) {
        content.insert(content.end(), data, data + size);
        return true;
    });
}

Error Package::read(uint32_t number, ContentSink& sink)
{
    return read_content(*state_, number, 0, UINT64_MAX,
                        [&](const uint8_t* data, size_t size) { return sink.write(data, size); });
}

Error Package::read_range(uint32_t number, uint64_t offset, uint8_t* into, size_t size, size_t& got)
{
    got = 0;
    return read_content(*state_, number, offset, size, [&](const uint8_t* data, size_t part) {
        std::memcpy(into + got, data, part);
        got += part;
        return true;
    });
}

namespace {

// Makes the block the caller claimed in `cache` (reads and inflates it, with `stored` as room for
// its header and stored data) and keeps it there as `made`; on failure, gives the claim up.
Error make_claimed_block(Package::State& state, uint32_t number, const BlockPlace& block,
                         std::vector<uint8_t>& stored, BlockCache& cache, BlockCache::Block& made)
{
    // The room grows to the largest block this thread made: a package of small blocks keeps
    // every thread's small.
    if (stored.size() < kBlockHeaderSize + block.stored_length)
        stored.resize(kBlockHeaderSize + block.stored_length);
    auto content = std::make_shared<std::vector<uint8_t>>(block.raw_length);
    const uint8_t* loaded = nullptr;
    Error error = load_block(state, number, block, stored.data(), content->data(), loaded);
    if (!error.ok()) {
        cache.drop_claim(block.offset);
        return error;
    }
    if (loaded != content->data())
        std::memcpy(content->data(), loaded, block.raw_length);
    made = content;
    cache.keep(block.offset, made);
    return {};
}

// Reads a range of entry `number` through `cache` into `out`: each covered block found there, or
// made by this thread (read and inflated) and kept, or waited for while another thread makes it.
template <typename Out>
Error read_through_cache(Package::State& state, uint32_t number, uint64_t offset, uint64_t length, BlockCache& cache,
                         Out&& out)
{
    // Each thread's own room for one block's header and stored data, kept from read to read.
    thread_local std::vector<uint8_t> stored;
    BlockCache::Block held;  // the block being copied from, kept alive while it is
    auto fetch = [&](const BlockPlace& block, const uint8_t*& content) {
        bool claimed = false;
        held = cache.find_or_claim(block.offset, claimed);
        if (held == nullptr) {
            Error error = make_claimed_block(state, number, block, stored, cache, held);
            if (!error.ok())
                return error;
        }
        content = held->data();
        return Error{};
    };
    return read_content(state, number, offset, length, fetch, std::forward<Out>(out));
}

}  // namespace

Error Package::read_range(uint32_t number, uint64_t offset, uint8_t* into, size_t size, size_t& got,
                          BlockCache& cache) const
{
    got = 0;
    return read_through_cache(*state_, number, offset, size, cache, [&](const uint8_t* data, size_t part) {
        std::memcpy(into + got, data, part);
        got += part;
        return true;
    });
}

Error Package::load_range(uint32_t number, uint64_t offset, uint64_t length, BlockCache& cache) const
{
    State& state = *state_;
    if (number == 0 || number > state.entries.size())
        return failure(ErrorKind::no_such_entry, "the package has no entry " + std::to_string(number));
    const Entry& entry = state.entries[number - 1];
    if (entry.state == EntryState::unreadable_record)
        return state.fault_of(number);
    if (offset >= entry.size)
        return {};
    uint64_t end = offset + std::min(length, entry.size - offset);
    thread_local std::vector<uint8_t> stored;
    const std::span<const BlockPlace> blocks = state.blocks_of(number);
    for (auto block = first_block_at(blocks, offset); block != blocks.end() && block->content_start < end; ++block) {
        if (block->raw_length == 0 || !cache.claim_if_absent(block->offset))
            continue;
        BlockCache::Block made;
        Error error = make_claimed_block(state, number, *block, stored, cache, made);
        if (!error.ok())
            return error;
    }
    return {};
}

bool Package::extract_path(uint32_t number, const std::string& output_folder, std::vector<std::string>& levels,
                           std::string& why) const
{
    levels.clear();
    why.clear();
    if (number == 0 || number > state_->entries.size()) {
        why = "the package has no entry " + std::to_string(number);
        return false;
    }
    const Entry& entry = state_->entries[number - 1];
    if (entry.state == EntryState::unreadable_record) {
        why = "the entry's record cannot be read";
        return false;
    }
    if (!entry.name_is_text) {
        why = "the name is not valid text in code page " + std::to_string(state_->code_page->number());
        return false;
    }
    EntryPath path;
    if (const char* problem = check_entry_name(output_folder, entry.name, path)) {
        why = problem;
        return false;
    }
    for (size_t level = 0; level < path.level_count; ++level)
        levels.emplace_back(path.levels[level]);
    return true;
}

}  // namespace vondrel::api
