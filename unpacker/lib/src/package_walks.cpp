// Test and extraction: the engine's walk with a sink (nothing kept, or the output tree) and an
// observer that turns its reports into Errors, progress calls and a stop once cancelled.
#include <algorithm>
#include <atomic>
#include <memory>

#include "existing_file_rule.h"
#include "extract/entry_sink.h"
#include "extract/package_walk.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "format/package_format.h"
#include "names/entry_selection.h"
#include "names/shown_name.h"
#include "output/output_tree.h"
#include "made_errors.h"
#include "package_state.h"
#include "vondrel/package.h"

namespace vondrel::api {

namespace {

// The package as the walk reads it: once the cancel flag is set, every read fails, so the walk
// stops at the next block and abandons (removes) the files it had begun.
class CancellableSource final : public PackageSource {
public:
    CancellableSource(PackageSource& source, const std::atomic<bool>* cancel) : source_(source), cancel_(cancel) {}
    bool read_up_to(uint64_t offset, uint8_t* into, size_t size, size_t& got) override
    {
        if (stopped_ || (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed))) {
            cancelled_ = true;
            return false;
        }
        return source_.read_up_to(offset, into, size, got);
    }
    const char* read_failure() const override
    {
        return cancelled_ ? "the work was cancelled" : source_.read_failure();
    }
    bool cancelled() const { return cancelled_; }
    // As a cancel, from the walk's own thread (a progress callback that threw).
    void stop() { stopped_ = true; }

private:
    PackageSource& source_;
    const std::atomic<bool>* cancel_;
    bool stopped_ = false;
    bool cancelled_ = false;
};

class CollectingObserver final : public UnpackObserver {
public:
    CollectingObserver(const WorkControl& control, uint64_t package_size, std::vector<Error>& failures,
                       CancellableSource& source)
        : control_(control), package_size_(package_size), failures_(failures), source_(source)
    {
    }
    // An exception would leave the walk with its workers running and files half-written: the
    // callback that throws stops the work instead, as the cancel flag does.
    void block_read(uint64_t package_bytes) override
    {
        done_ += package_bytes;
        if (!control_.progress || callback_threw_)
            return;
        try {
            control_.progress(done_, package_size_);
        } catch (...) {
            callback_threw_ = true;
            source_.stop();
        }
    }
    bool callback_threw() const { return callback_threw_; }
    void entry_failed(const EntryReport& entry, const char* what) override
    {
        std::string shown;
        if (entry.name != nullptr)
            shown = shown_.of(*entry.name);
        failures_.push_back(entry_error(ErrorKind::entry_failed, entry.number, entry.count,
                                        entry.name != nullptr ? &shown : nullptr, what));
    }
    void package_failed(const char* what) override { stopped_ = what; }
    void version_refused(uint32_t version) override
    {
        stopped_ = "the package version is " + std::to_string(version) + "; only versions " +
                   accepted_versions_in_words() + " are read";
    }
    const std::string& stopped() const { return stopped_; }

private:
    const WorkControl& control_;
    uint64_t package_size_;
    std::vector<Error>& failures_;
    CancellableSource& source_;
    bool callback_threw_ = false;
    ShownName shown_;
    uint64_t done_ = 0;
    std::string stopped_;
};

Error walk(Package::State& state, WalkSettings& settings, EntrySink& sink, const WorkControl& control,
           std::vector<Error>& failures, WorkSummary& summary)
{
    CancellableSource source(*state.source, control.cancel);
    settings.code_page = state.code_page.get();
    settings.workers = control.workers != 0 ? control.workers : ExtractionPipeline::workers_for_every_core();
    size_t failures_before = failures.size();
    CollectingObserver observer(control, state.size, failures, source);
    std::unique_ptr<WorkBuffers> buffers = WorkBuffers::reserve();
    UnpackSummary walked = walk_package(source, *buffers, settings, sink, observer);
    summary.entries_done = walked.files_done;
    summary.entries_kept = walked.files_kept;
    summary.bytes_done = walked.bytes_done;
    Error error;
    if (source.cancelled()) {
        // The entries that failed for want of their blocks failed because of the cancel alone.
        failures.resize(failures_before);
        error.kind = ErrorKind::cancelled;
        error.text = observer.callback_threw() ? "the progress callback threw; the work was stopped"
                                               : "the work was cancelled";
        return error;
    }
    summary.entries_failed = static_cast<uint32_t>(failures.size() - failures_before);
    error.text = observer.stopped();
    switch (walked.outcome) {
    case UnpackOutcome::completed:
    case UnpackOutcome::entries_failed:
        return {};
    case UnpackOutcome::version_incorrect:
        error.kind = ErrorKind::version_refused;
        break;
    case UnpackOutcome::no_output_folder:
    case UnpackOutcome::output_unusable:
        error.kind = ErrorKind::write_failed;
        break;
    case UnpackOutcome::package_unreadable:
    case UnpackOutcome::walk_stopped:
    case UnpackOutcome::bound_passed:
        error.kind = ErrorKind::damaged_package;
        break;
    }
    return error;
}

}  // namespace

Error Package::test(const WorkControl& control, std::vector<Error>& failures, WorkSummary& summary)
{
    WalkSettings settings;
    DiscardingSink sink;
    return walk(*state_, settings, sink, control, failures, summary);
}

Error Package::extract(const ExtractSettings& extract, const WorkControl& control, std::vector<Error>& failures,
                       WorkSummary& summary)
{
    OutputTree tree;
    // Made only for the first file written, so that a run that writes none leaves nothing.
    OutputStatus opened = tree.open_root_path_for_first_file(extract.folder.c_str());
    if (!opened.ok) {
        Error error;
        error.kind = ErrorKind::write_failed;
        error.text = opened.message;
        return error;
    }
    // Nobody is asked here: a file that differs is replaced.
    tree.treat_existing_files(
        existing_file_rule(extract.overwrite == Overwrite::ask ? Overwrite::replace_changed : extract.overwrite));
    OutputTreeSink sink(tree);
    EntrySelection selection(extract.patterns, extract.exclusions);
    WalkSettings settings;
    settings.output_folder = extract.folder;
    settings.selection = &selection;
    std::vector<uint32_t> numbers = extract.entries;
    std::sort(numbers.begin(), numbers.end());
    if (!numbers.empty())
        settings.numbers = &numbers;
    settings.bounds_content = extract.bounds_content;
    Error error = walk(*state_, settings, sink, control, failures, summary);
    tree.close();
    return error;
}

}  // namespace vondrel::api
