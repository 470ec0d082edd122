// u and d: the package locked and scanned, the change worked out, then written after the old
// bytes (in place, or in a copy renamed over the package) or, compacting, into a new file. Every
// line printed here; the package reads as the old one or the new one at every moment.
#include "app/edit_command.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/failure_lines.h"
#include "app/folder_sources.h"
#include "app/pack_report.h"
#include "app/whole_print.h"
#include "deflate/deflater.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "host/edited_package_file.h"
#include "host/host_names.h"
#include "host/package_output.h"
#include "extract/inflate_for_reading.h"
#include "names/entry_selection.h"
#include "names/name_code_page.h"
#include "names/shown_name.h"
#include "write/package_edit.h"
#include "write/package_scan.h"

namespace vondrel {

namespace {

int length_of(std::string_view text) { return static_cast<int>(text.size()); }

// The name of an entry as x shows and matches it: converted from the code page when one is given.
std::string entry_text(const NameCodePage* code_page, const std::string& stored)
{
    std::string text;
    if (code_page != nullptr && code_page->to_utf8(stored, text))
        return text;
    return stored;
}

class EditCommand {
public:
    // `update` set for u, null for d.
    EditCommand(const EditOptions& request, const UpdateOptions* update)
        : request_(request), update_(update), updating_(update != nullptr),
          result_name_(request.output_package.empty() ? request.package : request.output_package)
    {
    }

    int run()
    {
        if (!open_code_page(request_.code_page, code_page_))
            return kStatusUnusable;
        output_folder_ = unpack_folder_of(result_name_);
        if (output_folder_.empty() || !open_package() || !lock_output() || !scan())
            return kStatusUnusable;
        int status = updating_ ? plan_update() : plan_deletion();
        if (status == kStatusUnusable || (!updating_ && status != kStatusDone))
            return status;
        if (nothing_changes()) {
            print_whole(stdout, "Nothing to update.\n");
            if (!request_.output_package.empty() && !request_.dry_run && !write(false))
                return kStatusUnusable;
            return status;
        }
        if (request_.dry_run)
            return tell_dry_run();
        if (edit_size_bound(scanned_, plan_, request_.compact) - 1 > kLastPackageOffset) {
            print_error_line("%s: the changed package would pass 4 GiB, beyond what its 32-bit offsets can reach%s; "
                             "nothing changed",
                             request_.package.c_str(),
                             request_.compact ? "" : " (--compact writes it without the bytes no entry uses)");
            return kStatusUnusable;
        }
        if (!write(true))
            return kStatusUnusable;
        return summary_.files_skipped != 0 ? kStatusSomeFailed : status;
    }

private:
    bool open_package()
    {
        package_path_ = source_path_from_argument(request_.package.c_str());
        bool writable = request_.in_place && !request_.dry_run;
        std::string why;
        switch (package_.open(package_path_, writable, why)) {
        case EditedPackageFile::Opening::opened:
            return true;
        case EditedPackageFile::Opening::not_a_file:
            print_error_line("%s: cannot open the package (it is missing, unreadable or not a file)",
                             request_.package.c_str());
            return false;
        case EditedPackageFile::Opening::in_use:
            print_error_line("%s: another program is changing the package; nothing changed", request_.package.c_str());
            return false;
        case EditedPackageFile::Opening::failed:
            break;
        }
        print_error_line("%s: cannot open the package: %s", request_.package.c_str(), why.c_str());
        return false;
    }

    // -o onto an existing file: that file is held as the package is, so that no other writer
    // changes it meanwhile, and its replacement is given its permissions.
    bool lock_output()
    {
        if (request_.output_package.empty() || request_.dry_run)
            return true;
        std::string path = source_path_from_argument(request_.output_package.c_str());
        std::string looked;
        output_missing_ = source_kind(path, looked) == SourceKind::missing;
        if (source_identity(path) == package_.identity())
            return true;  // the package itself, held already
        std::string why;
        switch (output_file_.open(path, false, why)) {
        case EditedPackageFile::Opening::opened:
        case EditedPackageFile::Opening::not_a_file:  // nothing there yet, or not a file: looked at when written
            return true;
        case EditedPackageFile::Opening::in_use:
            print_error_line("%s: another program is changing the package; nothing written", result_name_.c_str());
            return false;
        case EditedPackageFile::Opening::failed:
            break;
        }
        print_error_line("%s: cannot open the package: %s", result_name_.c_str(), why.c_str());
        return false;
    }

    bool scan()
    {
        std::string fault;
        if (scan_package(package_, package_.size(), inflate_for_reading, scanned_, fault))
            return true;
        print_error_line("%s: %s; nothing changed", request_.package.c_str(), fault.c_str());
        return false;
    }

    // The patterns given, in the text entry names are matched in.
    std::vector<std::string> entry_patterns() const
    {
        std::vector<std::string> patterns;
        for (const std::string& pattern : request_.patterns)
            patterns.push_back(argument_as_entry_name_text(pattern));
        return patterns;
    }

    // u: the folder's files, less those whose entry already holds the same content.
    int plan_update()
    {
        std::vector<std::string> patterns = entry_patterns();
        EntrySelection selection(patterns, {});
        GatherSettings gather;
        gather.code_page = code_page_.get();
        gather.output_folder = output_folder_;
        gather.selection = patterns.empty() ? nullptr : &selection;
        gather.left_out = {package_.identity()};
        if (!request_.output_package.empty())
            gather.left_out.push_back(source_identity(source_path_from_argument(request_.output_package.c_str())));
        plan_.sources = SourceTable(source_path_from_argument(update_->source_folder.c_str()));
        if (!gather_folder(update_->source_folder, gather, plan_.sources, faults_))
            return kStatusUnusable;
        report_ = std::make_unique<PackReport>(result_name_, request_.quiet,
                                               [this](uint32_t number) { return verb_of(number); });
        for (const SourceFault& fault : faults_)
            report_->source_skipped(fault.where, fault.what);
        int status = faults_.empty() ? kStatusDone : kStatusSomeFailed;
        for (const std::string& pattern : selection.unmatched()) {
            ShownName shown;
            std::string_view text = shown.of(pattern);
            print_error_line("%s: no file matches \"%.*s\"", update_->source_folder.c_str(), length_of(text),
                             text.data());
            status = kStatusSomeFailed;
        }
        bool unreadable = false;
        settle_update(package_, scanned_, inflate_for_reading, plan_,
                      [&](const std::string& path, const std::string& what) {
                          report_->source_skipped(path, what);
                          unreadable = true;
                      });
        if (unreadable)
            status = kStatusSomeFailed;
        return status;
    }

    // d: every entry a pattern matches; a pattern that matches none stops the change.
    int plan_deletion()
    {
        EntrySelection selection(entry_patterns(), {});
        deletions_ = mark_removed(scanned_, plan_, [&](const std::string& stored) {
            return selection.selects(entry_text(code_page_.get(), stored));
        });
        std::vector<std::string> unmatched = selection.unmatched();
        for (const std::string& pattern : unmatched)
            report_pattern_unmatched(request_.package, pattern);
        if (!unmatched.empty()) {
            print_error_line("%s: nothing deleted; the package is as it was", request_.package.c_str());
            return kStatusSomeFailed;
        }
        report_ = std::make_unique<PackReport>(result_name_, request_.quiet, [](uint32_t) { return "Deleting"; });
        return kStatusDone;
    }

    const char* verb_of(uint32_t number) const
    {
        return plan_.replaces[number - 1] ? "Replacing" : "Adding";
    }

    bool nothing_changes() const
    {
        bool unused_bytes = scanned_.used_bytes() < scanned_.length;
        return plan_.sources.empty() && deletions_ == 0 && !(request_.compact && unused_bytes);
    }

    // Each deleted entry's line, as the report prints a file's (nothing when quiet).
    void print_deletions()
    {
        uint32_t number = 0;
        for (size_t i = 0; i < scanned_.entries.size(); ++i)
            if (plan_.fate[i] == EditPlan::kRemoved)
                report_->entry_started(++number, deletions_, entry_text(code_page_.get(), scanned_.entries[i].stored));
    }

    uint32_t replacements() const
    {
        uint32_t count = 0;
        for (bool replaces : plan_.replaces)
            count += replaces ? 1 : 0;
        return count;
    }

    int tell_dry_run()
    {
        print_deletions();
        uint32_t count = static_cast<uint32_t>(plan_.sources.size());
        for (uint32_t i = 0; i < count; ++i)
            report_->entry_started(i + 1, count, plan_.sources.listed(i));
        uint32_t replaced = replacements();
        print_whole(stdout, "Would replace %lu, add %lu and delete %lu entries of \"%s\"; nothing changed.\n",
                    static_cast<unsigned long>(replaced),
                    static_cast<unsigned long>(plan_.sources.size() - replaced),
                    static_cast<unsigned long>(deletions_), request_.package.c_str());
        return kStatusDone;
    }

    // Writes the change (or, with `changing` false, only the copy to OUT), and commits it.
    bool write(bool changing)
    {
        bool in_place = request_.in_place && request_.output_package.empty();
        EditSettings settings;
        int level = updating_ ? update_->level : -1;
        unsigned threads = updating_ ? update_->threads : 0;
        settings.level = level >= 0 ? level : kDefaultDeflateLevel;
        settings.workers = threads != 0 ? threads : ExtractionPipeline::workers_for_every_core();
        settings.compact = request_.compact;
        settings.flush_before_header = in_place;
        if (changing)
            print_deletions();
        // The line covers the copy of the old bytes as well as the files read: on a large package
        // the copy is most of the work.
        uint64_t files = changing ? plan_.sources.size() : 0;
        uint64_t bytes = old_bytes_to_copy(settings, in_place) + (changing ? plan_.sources.listed_bytes() : 0);
        report_->start_progress(request_.no_progress, files, bytes);
        bool written = in_place ? write_in_place(settings) : write_copy(settings, changing);
        report_->finish_progress();
        if (written && changing)
            print_summary();
        return written;
    }

    // What the change copies of the old package: all of it into the copy, the kept entries'
    // blocks when compacting, nothing in place.
    uint64_t old_bytes_to_copy(const EditSettings& settings, bool in_place) const
    {
        if (in_place)
            return 0;
        if (!settings.compact)
            return package_.size();
        uint64_t bytes = 0;
        for (size_t i = 0; i < scanned_.entries.size(); ++i)
            if (plan_.fate[i] == EditPlan::kKept && scanned_.entries[i].blocks != 0)
                bytes += scanned_.entries[i].blocks_end - scanned_.entries[i].data_offset;
        return bytes;
    }

    // "NAME: WHAT", once the progress line (if any) is gone for good.
    void say_failure(const std::string& name, const std::string& what)
    {
        report_->finish_progress();
        print_error_line("%s: %s", name.c_str(), what.c_str());
    }

    bool write_copy(const EditSettings& settings, bool changing)
    {
        std::string target = request_.output_package.empty()
                                 ? package_path_
                                 : source_path_from_argument(request_.output_package.c_str());
        // Only the file held may be replaced: one that appears meanwhile belongs to another writer.
        bool replace = request_.output_package.empty() || (request_.replace && !output_missing_);
        std::string why;
        if (!request_.output_package.empty() && !replace && source_kind(target, why) != SourceKind::missing) {
            say_failure(result_name_, "a file of that name exists; give -f to replace it");
            return false;
        }
        std::unique_ptr<PackageOutput> output = begin_package_output(target, why);
        if (output == nullptr) {
            say_failure(result_name_, "cannot be written: " + why);
            return not_changed();
        }
        const EditedPackageFile& replaced = request_.output_package.empty() ? package_ : output_file_;
        if (replaced.handle() != EditedPackageFile::kNoFile)
            output->take_attributes_of(replaced);
        auto copied = [this](uint64_t bytes) { report_->old_bytes_copied(bytes); };
        if (!settings.compact && !output->copy_from(package_, package_.size(), copied, why)) {
            say_failure(request_.package, "cannot be copied: " + why);
            return not_changed();
        }
        if (changing && !write_change(settings, *output))
            return not_changed();
        if (!output->commit(replace, why)) {
            // A host that will not rename over a file held open is given it closed (and unlocked);
            // a failed flush is not retried, as it fails again.
            package_.close();
            output_file_.close();
            if (!output->commit(replace, why)) {
                say_failure(result_name_, why);
                return not_changed();
            }
        }
        return true;
    }

    bool write_in_place(const EditSettings& settings)
    {
        uint64_t old_length = package_.size();
        InPlaceOutput output(package_);
        std::string why;
        if (write_change(settings, output) && output.commit(false, why))
            return true;
        if (!why.empty())
            say_failure(request_.package, why);
        put_old_package_back(old_length);
        return not_changed();
    }

    // After a failed change in place. While the header is the old one, the package reads as it
    // was and what was appended is cut off. Once the header may have been written, the new table
    // it points at must stay: the old header goes back, and the bytes after the old end stay,
    // unused, so that whichever header reaches the disk finds its table.
    void put_old_package_back(uint64_t old_length)
    {
        uint8_t header[kHeaderSize] = {};
        size_t got = 0;
        bool header_unchanged = package_.read_up_to(0, header, sizeof header, got) && got == sizeof header &&
                                std::memcmp(header, scanned_.header, sizeof header) == 0;
        std::string why;
        bool restored = header_unchanged
                            ? package_.set_size(old_length, why) && package_.flush(why)
                            : package_.write_at(0, scanned_.header, kHeaderSize, why) && package_.flush(why);
        if (!restored)
            say_failure(request_.package, why + " (the package reads as it was; the bytes after its end are unused)");
    }

    bool write_change(const EditSettings& settings, PackageOutput& output)
    {
        summary_ = write_edit(package_, scanned_, plan_, settings, inflate_for_reading, output, *report_);
        return summary_.written;
    }

    bool not_changed()
    {
        report_->finish_progress();
        if (request_.output_package.empty())
            print_error_line("%s: not changed; the package is as it was", request_.package.c_str());
        else
            print_error_line("%s: not written", result_name_.c_str());
        return false;
    }

    void print_summary()
    {
        // The package's name as given may hold control bytes (a glob, a script): shown escaped.
        ShownName shown;
        const std::string_view result = shown.of(result_name_);
        print_whole(stdout, "Updated \"%.*s\": %lu replaced, %lu added, %lu deleted; %lu entries, %llu bytes.\n",
                    static_cast<int>(result.size()), result.data(), static_cast<unsigned long>(summary_.replaced),
                    static_cast<unsigned long>(summary_.added), static_cast<unsigned long>(deletions_),
                    static_cast<unsigned long>(summary_.files), static_cast<unsigned long long>(summary_.package_bytes));
        std::fflush(stdout);
    }

    const EditOptions& request_;
    const UpdateOptions* update_;
    bool updating_;
    std::string result_name_;
    std::unique_ptr<NameCodePage> code_page_;
    std::string output_folder_;
    std::string package_path_;
    EditedPackageFile package_;
    EditedPackageFile output_file_;  // an existing file -o names, held while it is replaced
    bool output_missing_ = false;    // -o names no file yet
    ScannedPackage scanned_;
    EditPlan plan_;
    std::vector<SourceFault> faults_;
    std::unique_ptr<PackReport> report_;
    uint32_t deletions_ = 0;
    EditSummary summary_;
};

}  // namespace

int run_update_command(const UpdateOptions& options) { return EditCommand(options.edit, &options).run(); }

int run_delete_command(const DeleteOptions& options) { return EditCommand(options.edit, nullptr).run(); }

}  // namespace vondrel
