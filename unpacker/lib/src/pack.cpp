// a's path through the library: the folder gathered and checked, the package written unnamed
// and given its name only when it is complete.
#include "vondrel/pack.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "extract/inflate_for_reading.h"
#include "extract/package_walk.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "host/edited_package_file.h"
#include "host/host_names.h"
#include "host/host_package_file.h"
#include "host/package_output.h"
#include "host/source_files.h"
#include "made_errors.h"
#include "names/entry_selection.h"
#include "names/name_code_page.h"
#include "write/like_rules.h"
#include "write/package_packer.h"
#include "write/source_list.h"
#include "writer_parts.h"

namespace vondrel::api {

namespace {

// A missing target is always usable. A file or link is usable only when replacing is allowed. A
// folder is refused. Any other kind is refused with the host's reason when it gave one.
Error target_usable(const std::string& target, bool replace)
{
    std::string why;
    switch (source_kind(target, why)) {
    case SourceKind::missing:
        return {};
    case SourceKind::file:
    case SourceKind::link:
        if (replace)
            return {};
        return failure(ErrorKind::bad_argument, "a file of that name exists; give -f to replace it, or use 'Vondrel u' to add to it");
    case SourceKind::folder:
        return failure(ErrorKind::bad_argument, "a folder stands where the package is to be written");
    case SourceKind::other:
        break;
    }
    return failure(ErrorKind::bad_argument,
                   why.empty() ? "something other than a file stands where the package is to be written" : why);
}

}  // namespace

// Works on a copy because package_base_name takes a writable char pointer. The message is chosen
// by whether the base name holds a dot: "data" gets the "no extension" text, and ".pkg" gets the
// "nothing before its extension" text.
Error unpack_folder_of(const std::string& package, std::string& folder)
{
    std::string work = package;
    const char* why = nullptr;
    char* base_name = package_base_name(work.data());
    bool has_extension = std::strchr(base_name, '.') != nullptr;
    const char* output_folder = output_folder_name(base_name, why);
    if (output_folder == nullptr)
        return failure(ErrorKind::bad_argument,
                       has_extension ? "the package name leaves nothing before its extension, which -d needs to "
                                       "name the folder it unpacks into"
                                     : "the package name has no extension, which -d needs to name the folder it "
                                       "unpacks into");
    folder = output_folder;
    return {};
}

// Runs in this order: code page, the -d folder name, target check, hold on the old package,
// like-package read, output begun, folder gathered, pack, commit. failure_about is set before each
// phase, so a returned Error can be traced to its subject.
Error pack_folder(const PackSettings& settings, EditObserver& observer, PackSummary& summary)
{
    summary = {};
    std::unique_ptr<NameCodePage> code_page;
    Error error = open_files_code_page(settings.code_page, code_page);
    if (!error.ok()) {
        summary.failure_about = PackSubject::none;
        return error;
    }
    // Every name must unpack with -d, which makes a folder named after the package.
    std::string output_folder;
    // The given package name is preferred to the path when deciding the -d folder.
    error = unpack_folder_of(settings.package_name.empty() ? settings.package_path : settings.package_name,
                                   output_folder);
    if (!error.ok())
        return error;
    const std::string& target = settings.package_path;
    error = target_usable(target, settings.replace);
    if (!error.ok())
        return error;
    std::string looked;
    // Only a file there now may be replaced: one that appears meanwhile belongs to another writer.
    bool replace = settings.replace && source_kind(target, looked) != SourceKind::missing;
    // Held as u and d hold the package they change, so that no other writer changes it meanwhile.
    EditedPackageFile replaced;
    if (replace) {
        std::string why;
        switch (replaced.open(target, false, why)) {
        case EditedPackageFile::Opening::opened:
        case EditedPackageFile::Opening::not_a_file:  // nothing there, or a link, replaced as it is
            break;
        case EditedPackageFile::Opening::in_use:
            return failure(ErrorKind::in_use, "another program is changing the package; nothing written");
        case EditedPackageFile::Opening::failed:
            return failure(ErrorKind::read_failed, "cannot open the package: " + why);
        }
    }
    // The old package is read whole before anything is written: a damaged one stops the pack.
    std::optional<LikePackage> like;
    // failure_about stays like_package only while that package is being opened and read.
    if (!settings.like_path.empty()) {
        summary.failure_about = PackSubject::like_package;
        HostPackageFile old;
        if (!old.open(settings.like_path.c_str()))
            return failure(ErrorKind::cannot_open, "cannot open the package: " + old.open_failure());
        std::string fault;
        like.emplace();
        if (!read_like_package(old, inflate_for_reading, *like, fault))
            return failure(ErrorKind::damaged_package, fault + "; no package written like it");
        summary.failure_about = PackSubject::package;
    }
    std::string why;
    std::unique_ptr<PackageOutput> output = begin_package_output(target, why);
    if (output == nullptr)
        return failure(ErrorKind::write_failed, "cannot be written: " + why);
    // Attributes are copied only when the old package was actually opened and its handle is held.
    if (replaced.handle() != EditedPackageFile::kNoFile)
        output->take_attributes_of(replaced);

    EntrySelection selection({}, settings.exclusions);
    GatherSettings gather;
    gather.code_page = code_page.get();
    gather.output_folder = output_folder;
    gather.selection = &selection;
    // The target and the new output are left out of the gathering, so a package written inside the
    // folder is not packed into itself.
    gather.left_out = {source_identity(target), output->identity()};
    std::vector<SourceFault> faults;
    SourceTable sources;
    summary.failure_about = PackSubject::folder;
    error = gather_folder(settings.folder, gather, sources, faults);
    if (!error.ok())
        return error;
    summary.failure_about = PackSubject::package;
    // Source faults are reported only once gathering has succeeded. A gather that fails returns
    // before them.
    for (const SourceFault& fault : faults)
        observer.source_skipped(fault.where, fault.what);

    vondrel::PackSettings packing;
    if (like) {
        // The like-package's rules shape both the sources and the packing. Each of its four words
        // is then reported to the observer.
        apply_like_package(*like, sources, packing);
        for (const WordFinding* word : {&like->header_word16, &like->table_word0, &like->table_word8,
                                        &like->block_word12})
            observer.like_word(word->field, word->follows_rule, word->rule == FieldRule::fixed,
                               rule_name(word->rule), word->value);
    }
    packing.level = settings.level;
    // Zero workers means one per core. A version of 0 keeps the default in packing.fields.
    packing.workers = settings.workers != 0 ? settings.workers : ExtractionPipeline::workers_for_every_core();
    if (settings.version != 0)
        packing.fields.version = settings.version;
    CancellableOutput cancellable(*output, settings.cancel);
    ObserverBridge bridge(observer);
    observer.writing_started(sources.size(), sources.listed_bytes());
    summary.begun = true;
    vondrel::PackSummary packed = pack_package(sources, packing, cancellable, bridge);
    summary.files = packed.files;
    // Counts everything offered: for example, 10 packed, 2 skipped by the packer and 1 gather
    // fault give 13.
    summary.files_given = packed.files + packed.files_skipped + static_cast<uint32_t>(faults.size());
    summary.content_bytes = packed.content_bytes;
    summary.package_bytes = packed.package_bytes;
    summary.written = packed.written;
    // Commit is tried only when the pack wrote a package. `replace` lets it put the new package
    // over an existing one.
    bool committed = packed.written && cancellable.commit(replace, why);
    // The retry closes the held old package first. It happens only after a failed commit that was
    // not cancelled, and only while the old package is held.
    if (packed.written && !committed && !cancellable.cancelled() && replaced.handle() != EditedPackageFile::kNoFile) {
        // A host that will not rename over a file held open is given it closed (and unlocked); a
        // failed flush is not retried, as it fails again.
        replaced.close();
        committed = cancellable.commit(replace, why);
    }
    // Cancellation is reported only when nothing was committed. A commit that succeeded still
    // returns success.
    if (cancellable.cancelled() && !committed)
        return failure(ErrorKind::cancelled, "the work was cancelled");
    // When a package was written, the commit's reason becomes the text; otherwise the text is just
    // "not written".
    if (!committed)
        return failure(ErrorKind::write_failed, packed.written ? why : "not written");
    return {};
}

}  // namespace vondrel::api
