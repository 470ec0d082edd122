// The observed walk: the engine's walk with the sink the kind asks for, its reports passed on to
// the caller's observer in the public types.
#include "vondrel/walk.h"

#include <cstring>

#include "existing_file_rule.h"
#include "extract/entry_sink.h"
#include "extract/inflate_for_reading.h"
#include "extract/package_walk.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "extract/standard_output_sink.h"
#include "format/package_format.h"
#include "host/host_names.h"
#include "host/host_package_file.h"
#include "names/entry_selection.h"
#include "names/name_code_page.h"
#include "names/shown_name.h"
#include "output/output_tree.h"
#include "package_state.h"
#include "write/field_rules.h"
#include "write/like_rules.h"

namespace vondrel::api {

namespace {

// Runs package walks for a caller. PackageWalk::open opens the code page first, then either opens
// a package by path or wraps the caller's ByteSource, and keeps the size of that source. run picks
// a sink for the walk kind, builds the entry selection and hands everything to walk_package, with
// an ObserverBridge turning each engine report into the public types. After a walk that read the
// table, run keeps the patterns that matched nothing. Free functions cover unpacking beside a base
// name and the name helpers, and ShownName wraps the engine's shown-name form.
WalkName public_name(const EntryName& name) { return {name.text, name.raw, name.is_text}; }

// Each engine outcome maps to the public one of the same name; a value outside the switch reads as
// package_unreadable.
WalkOutcome public_outcome(UnpackOutcome outcome)
{
    switch (outcome) {
    case UnpackOutcome::completed:
        return WalkOutcome::completed;
    case UnpackOutcome::entries_failed:
        return WalkOutcome::entries_failed;
    case UnpackOutcome::package_unreadable:
        return WalkOutcome::package_unreadable;
    case UnpackOutcome::walk_stopped:
        return WalkOutcome::walk_stopped;
    case UnpackOutcome::version_incorrect:
        return WalkOutcome::version_incorrect;
    case UnpackOutcome::no_output_folder:
        return WalkOutcome::no_output_folder;
    case UnpackOutcome::output_unusable:
        return WalkOutcome::output_unusable;
    case UnpackOutcome::bound_passed:
        return WalkOutcome::bound_passed;
    }
    return WalkOutcome::package_unreadable;
}

// Passes the engine's reports on in the public types. The per-block report is left to the
// engine's no-op unless the observer counts blocks (BlockCountingBridge).
class ObserverBridge : public UnpackObserver {
public:
    explicit ObserverBridge(WalkObserver& observer) : observer_(observer) {}

    void table_read(uint32_t file_count) override { observer_.table_read(file_count); }
    // The converted name lives in name_ and is overwritten by the next report, so the observer
    // gets a pointer valid only during the call.
    void entry_started(const EntryReport& entry) override { observer_.entry_started(convert(entry, name_)); }
    void entry_done(const EntryReport& entry, const EntryFacts& facts) override
    {
        observer_.entry_done(convert(entry, name_), WalkFacts{facts.size, facts.stored_size, facts.blocks,
                                                              facts.compressed_blocks, facts.data_offset,
                                                              facts.replaced});
    }
    void entry_kept(const EntryReport& entry) override { observer_.entry_kept(convert(entry, name_)); }
    bool replace_existing(const EntryReport& entry) override
    {
        return observer_.replace_existing(convert(entry, name_));
    }
    void entry_failed(const EntryReport& entry, const char* what) override
    {
        observer_.entry_failed(convert(entry, name_), what);
    }
    void entry_shares_data(const EntryReport& entry, const EntryReport& earlier) override
    {
        // The earlier entry goes into its own room, so the two names do not overwrite each other.
        observer_.entry_shares_data(convert(entry, name_), convert(earlier, earlier_name_));
    }
    void package_failed(const char* what) override { observer_.package_failed(what); }
    void version_refused(uint32_t version) override { observer_.version_refused(version); }
    void walk_ended(const UnpackSummary& summary) override { observer_.walk_ended(public_summary(summary)); }

    static WalkSummary public_summary(const UnpackSummary& summary)
    {
        WalkSummary out;
        out.outcome = public_outcome(summary.outcome);
        out.version = summary.version;
        out.file_count = summary.file_count;
        out.files_selected = summary.files_selected;
        out.files_done = summary.files_done;
        out.files_kept = summary.files_kept;
        out.files_replaced = summary.files_replaced;
        out.bytes_done = summary.bytes_done;
        out.entries_failed = summary.entries_failed;
        return out;
    }

protected:
    WalkObserver& observer_;

private:
    // A missing name stays null; otherwise the name is copied into room and the entry points at
    // it.
    static WalkEntry convert(const EntryReport& entry, WalkName& room)
    {
        if (entry.name == nullptr)
            return {entry.number, entry.count, nullptr};
        room = public_name(*entry.name);
        return {entry.number, entry.count, &room};
    }

    WalkName name_;
    WalkName earlier_name_;
};

class BlockCountingBridge final : public ObserverBridge {
public:
    using ObserverBridge::ObserverBridge;
    // The only report this class adds to those of ObserverBridge.
    void block_read(uint64_t package_bytes) override { observer_.block_read(package_bytes); }
};

// The bridge `observer` needs: one that passes block reads on only when they are counted.
std::unique_ptr<ObserverBridge> bridge_to(WalkObserver& observer)
{
    if (observer.counts_blocks())
        return std::make_unique<BlockCountingBridge>(observer);
    return std::make_unique<ObserverBridge>(observer);
}

// A word that follows no rule is named "none"; the fixed flag is set only when the rule is
// FieldRule::fixed.
FieldWord field_word(const WordFinding& word)
{
    return {word.follows_rule ? rule_name(word.rule) : "none", word.follows_rule, word.rule == FieldRule::fixed,
            word.value};
}

}  // namespace

struct PackageWalk::State {
    HostPackageFile own_file;  // when opened by path
    // Set only when a caller's source is walked; source then points at it, otherwise at own_file.
    std::unique_ptr<CallerSource> caller_source;
    PackageSource* source = nullptr;
    uint64_t size = 0;
    std::unique_ptr<NameCodePage> code_page;
    // Patterns that selected no entry in the last completed walk.
    std::vector<std::string> unmatched;
};

namespace {

// The code page first: a package is not opened for a walk that could not match its names.
Error open_code_page(const std::string& code_page, PackageWalk::State& state)
{
    Error error;
    if (code_page.empty())
        return error;
    // On failure, the reason lands in error.text and the kind is set below.
    state.code_page = NameCodePage::open(code_page, error.text);
    if (state.code_page == nullptr) {
        error.kind = ErrorKind::bad_argument;
        return error;
    }
    // Names are shown and matched as UTF-8 from here on.
    treat_entry_names_as_utf8();
    return error;
}

}  // namespace

PackageWalk::PackageWalk(std::unique_ptr<State> state) : state_(std::move(state)) {}

PackageWalk::~PackageWalk() = default;

// walk is set only when both the code page and the package opened.
Error PackageWalk::open(const std::string& path, const std::string& code_page, std::unique_ptr<PackageWalk>& walk)
{
    auto state = std::make_unique<State>();
    Error error = open_code_page(code_page, *state);
    if (!error.ok())
        return error;
    if (!state->own_file.open(path.c_str())) {
        error.kind = ErrorKind::cannot_open;
        error.text = "cannot open the package: " + state->own_file.open_failure();
        return error;
    }
    state->source = &state->own_file;
    state->size = state->own_file.size();
    walk.reset(new PackageWalk(std::move(state)));
    return error;
}

Error PackageWalk::open(ByteSource& source, const std::string& code_page, std::unique_ptr<PackageWalk>& walk)
{
    auto state = std::make_unique<State>();
    Error error = open_code_page(code_page, *state);
    if (!error.ok())
        return error;
    state->caller_source = std::make_unique<CallerSource>(source);
    state->source = state->caller_source.get();
    // The size is read once here; package_size returns this value later.
    state->size = source.size();
    walk.reset(new PackageWalk(std::move(state)));
    return error;
}

uint64_t PackageWalk::package_size() const { return state_->size; }

// Returns false when the package does not read, leaving fields as they were. The lead bytes are
// copied whole, and the record tail only when the package has a shared one.
bool PackageWalk::read_fields(PackageFields& fields)
{
    LikePackage like;
    std::string fault;
    if (!read_like_package(*state_->source, inflate_for_reading, like, fault, LikeDetail::findings_only))
        return false;
    fields.lead_bytes.assign(reinterpret_cast<const char*>(like.fields.lead_bytes), sizeof like.fields.lead_bytes);
    fields.header_word16 = field_word(like.header_word16);
    fields.table_word0 = field_word(like.table_word0);
    fields.table_word8 = field_word(like.table_word8);
    fields.block_word12 = field_word(like.block_word12);
    fields.has_record_tail = like.shared_tail.has_value();
    if (like.shared_tail)
        fields.record_tail.assign(reinterpret_cast<const char*>(like.shared_tail->data()), like.shared_tail->size());
    return true;
}

WalkSummary PackageWalk::run(const WalkSettings& settings, WalkObserver& observer)
{
    std::unique_ptr<ObserverBridge> bridge = bridge_to(observer);
    state_->unmatched.clear();
    OutputTree tree;
    std::unique_ptr<EntrySink> sink;
    // Extracting writes to files under the output folder, standard output streams the data, and
    // any other kind discards it.
    if (settings.kind == WalkKind::extract) {
        // Made only for the first file written, so that a run that writes none leaves nothing.
        OutputStatus opened = tree.open_root_path_for_first_file(settings.output_folder.c_str());
        if (!opened.ok) {
            observer.package_failed(opened.message);
            WalkSummary summary;
            summary.outcome = WalkOutcome::output_unusable;
            return summary;
        }
        // The overwrite setting decides what happens to files already in the tree.
        tree.treat_existing_files(existing_file_rule(settings.overwrite));
        sink = std::make_unique<OutputTreeSink>(tree);
    } else if (settings.kind == WalkKind::extract_to_standard_output) {
        sink = std::make_unique<StandardOutputSink>();
    } else {
        sink = std::make_unique<DiscardingSink>();
    }

    // A list file may give 100,000 of them.
    std::vector<std::string> patterns;
    patterns.reserve(settings.patterns.size());
    // Each pattern and exclusion is turned into entry-name text before it is matched.
    for (const std::string& pattern : settings.patterns)
        patterns.push_back(argument_as_entry_name_text(pattern));
    std::vector<std::string> exclusions;
    for (const std::string& exclusion : settings.exclusions)
        exclusions.push_back(argument_as_entry_name_text(exclusion));
    EntrySelection selection(patterns, exclusions);

    vondrel::WalkSettings walk;
    walk.output_folder = settings.output_folder;
    walk.selection = &selection;
    walk.code_page = state_->code_page.get();
    walk.workers = settings.workers != 0 ? settings.workers : ExtractionPipeline::workers_for_every_core();
    // A listing reads no block data.
    walk.reads_block_data = settings.kind != WalkKind::list;
    walk.bounds_content = settings.bounds_content;
    walk.reports_shared_data = settings.reports_shared_data;
    std::unique_ptr<WorkBuffers> buffers = WorkBuffers::reserve();
    UnpackSummary summary = walk_package(*state_->source, *buffers, walk, *sink, *bridge);
    // Closed whatever the outcome, before the summary is returned.
    tree.close();
    // Unmatched patterns are kept only when the walk went through the table; after any other
    // outcome they stay cleared.
    bool walked = summary.outcome == UnpackOutcome::completed || summary.outcome == UnpackOutcome::entries_failed ||
                  summary.outcome == UnpackOutcome::walk_stopped;
    if (walked)
        state_->unmatched = selection.unmatched();
    return ObserverBridge::public_summary(summary);
}

std::vector<std::string> PackageWalk::unmatched_patterns() const { return state_->unmatched; }

// Returns false only when the package cannot be opened; otherwise summary carries the walk's
// outcome.
bool unpack_beside(const std::string& base_name, WalkObserver& observer, WalkSummary& summary)
{
    HostPackageFile package;
    if (!package.open(base_name.c_str()))
        return false;
    // unpack_package takes a writable, NUL-terminated char buffer, so the name is copied into one.
    std::vector<char> work(base_name.begin(), base_name.end());
    work.push_back('\0');
    std::unique_ptr<WorkBuffers> buffers = WorkBuffers::reserve();
    OutputTree output;
    std::unique_ptr<ObserverBridge> bridge = bridge_to(observer);
    UnpackSummary walked = unpack_package(work.data(), package, *buffers, output, *bridge,
                                          ExtractionPipeline::workers_for_every_core());
    output.close();
    package.close();
    summary = ObserverBridge::public_summary(walked);
    return true;
}

std::string package_base_name(const std::string& argument)
{
    std::vector<char> work(argument.begin(), argument.end());
    work.push_back('\0');
    return vondrel::package_base_name(work.data());
}

// On refusal it returns an empty string, with the reason in why.
std::string default_output_folder(const std::string& package, std::string& why)
{
    std::string work = package;
    // The base name is taken from a writable copy of package, as the engine's function takes
    // char*.
    char* base_name = vondrel::package_base_name(work.data());
    const char* reason = nullptr;
    const char* folder = output_folder_name(base_name, reason);
    if (folder == nullptr) {
        why = reason;
        return {};
    }
    return folder;
}

std::string accepted_versions_text() { return accepted_versions_in_words(); }


// Holds the engine's ShownName, so the engine type stays out of the public header.
struct ShownName::Room {
    vondrel::ShownName shown;
};

ShownName::ShownName() : room_(std::make_unique<Room>()) {}

ShownName::~ShownName() = default;

std::string_view ShownName::of(const WalkName& name)
{
    // The public name is rebuilt as an EntryName and shown in the engine's form.
    return room_->shown.of(EntryName{name.text, name.raw, name.is_text});
}

std::string_view ShownName::of(std::string_view text) { return room_->shown.of(text); }

}  // namespace vondrel::api
