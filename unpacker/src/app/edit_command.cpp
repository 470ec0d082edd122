// u and d: the change worked out and printed here, and made by the library's edit transaction,
// which holds the package, writes the change and puts the old package back when it fails.
#include "app/edit_command.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/failure_lines.h"
#include "app/pack_command.h"
#include "app/pack_report.h"
#include "app/whole_print.h"
#include "vondrel/edit.h"
#include "vondrel/host_text.h"
#include "vondrel/pack.h"
#include "vondrel/walk.h"

namespace vondrel {

namespace {

int length_of(std::string_view text) { return static_cast<int>(text.size()); }

const char* entries_word(uint64_t count) { return count == 1 ? "entry" : "entries"; }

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
        if (updating_ && arguments_swapped(request_.package, update_->source_folder)) {
            print_error_line("%s is a folder and %s a package name: the package comes first: Vondrel u PKG DIR",
                             request_.package.c_str(), update_->source_folder.c_str());
            return kStatusUnusable;
        }
        if (!open_code_page() || !find_unpack_folder() || !open_package() || !lock_output() || !scan())
            return kStatusUnusable;
        int status = updating_ ? plan_update() : plan_deletion();
        if (status == kStatusUnusable || (!updating_ && status != kStatusDone))
            return status;
        // The run itself refuses such an OUT when it comes to write it; a dry run ends alike.
        if (request_.dry_run && !request_.output_package.empty() && !request_.replace &&
            api::names_anything(request_.output_package)) {
            print_error_line("%s: a file of that name exists; give -f to replace it", result_name_.c_str());
            return kStatusUnusable;
        }
        if (nothing_changes()) {
            // Said only once OUT, when one is named, holds the package: a run that fails says why instead.
            if (!request_.output_package.empty() && !request_.dry_run && !write(false))
                return kStatusUnusable;
            print_whole(stdout, "Nothing to update.\n");
            return status;
        }
        // A dry run ends as the run itself would, short of writing.
        if (request_.dry_run) {
            tell_dry_run();
            return status;
        }
        if (edit_->passes_offsets(request_.compact)) {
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
    bool open_code_page()
    {
        api::Error error = api::code_page_of_files(request_.code_page, code_page_);
        if (!error.ok())
            print_error_line("%s", error.text.c_str());
        return error.ok();
    }

    // The folder `Vondrel -d` makes for the changed package, which every stored name must fit under.
    bool find_unpack_folder()
    {
        api::Error error = api::unpack_folder_of(result_name_, output_folder_);
        // Said of the package being written, not of a folder being unpacked into.
        if (!error.ok())
            print_error_line("%s: %s", result_name_.c_str(), error.text.c_str());
        return error.ok();
    }

    bool open_package()
    {
        package_path_ = api::path_from_argument(request_.package);
        bool writable = request_.in_place && !request_.dry_run;
        // Names are matched in the code page the files are gathered in: on Windows the system's
        // own when none is given.
        api::OpenSettings settings;
        settings.code_page = code_page_;
        api::Error error = api::Transaction::open(package_path_, writable, settings, edit_);
        if (!error.ok())
            print_error_line("%s: %s", request_.package.c_str(), error.message().c_str());
        return error.ok();
    }

    // -o onto an existing file: that file is held as the package is, so that no other writer
    // changes it meanwhile, and its replacement is given its permissions.
    bool lock_output()
    {
        if (request_.output_package.empty() || request_.dry_run)
            return true;
        api::Error error = edit_->hold_output(api::path_from_argument(request_.output_package));
        if (!error.ok())
            print_error_line("%s: %s", result_name_.c_str(), error.message().c_str());
        return error.ok();
    }

    bool scan()
    {
        api::Error error = edit_->scan();
        if (!error.ok())
            print_error_line("%s: %s; nothing changed", request_.package.c_str(), error.message().c_str());
        return error.ok();
    }

    // The patterns given, in the text entry names are matched in.
    std::vector<std::string> entry_patterns() const
    {
        std::vector<std::string> patterns;
        for (const std::string& pattern : request_.patterns)
            patterns.push_back(api::entry_name_from_argument(pattern));
        return patterns;
    }

    // u: the folder's files, less those whose entry already holds the same content.
    int plan_update()
    {
        api::FolderFiles files;
        files.folder = api::path_from_argument(update_->source_folder);
        files.patterns = entry_patterns();
        files.unpack_folder = output_folder_;
        files.left_out = {package_path_};
        if (!request_.output_package.empty())
            files.left_out.push_back(api::path_from_argument(request_.output_package));
        report_ = std::make_unique<PackReport>(result_name_, request_.quiet,
                                               [this](uint32_t number) { return verb_of(number); });
        api::FolderStaged staged;
        api::Error error;
        if (names_files()) {
            // Files named one by one, as archivers take them: each stored under its path from here.
            std::vector<std::string> names{update_->source_folder};
            names.insert(names.end(), request_.patterns.begin(), request_.patterns.end());
            for (std::string& name : names) {
                if (name.empty()) {
                    print_error_line("an empty path among the files names nothing; nothing changed");
                    return kStatusUnusable;
                }
                if (leaves_working_folder(name)) {
                    api::ShownName shown;
                    std::string_view text = shown.of(name);
                    print_error_line("%.*s: lies outside the working folder, and a file is stored under its path "
                                     "from there; give a path below it; nothing changed",
                                     length_of(text), text.data());
                    return kStatusUnusable;
                }
                name = api::path_from_argument(name);
            }
            files.folder = api::path_from_argument(".");
            files.patterns.clear();
            edit_->stage_named_files(names, files, *report_, staged);
        } else {
            error = edit_->stage_folder_files(files, *report_, staged);
        }
        if (!error.ok()) {
            print_error_line("%s: %s", update_->source_folder.c_str(), error.text.c_str());
            return kStatusUnusable;
        }
        // Taken before unchanged files are dropped: the progress line's total.
        listed_bytes_ = edit_->staged_bytes();
        int status = staged.files_left_out == 0 ? kStatusDone : kStatusSomeFailed;
        for (const std::string& pattern : staged.unmatched) {
            api::ShownName shown;
            std::string_view text = shown.of(pattern);
            print_error_line("%s: no file matches \"%.*s\"", update_->source_folder.c_str(), length_of(text),
                             text.data());
            status = kStatusSomeFailed;
        }
        bool unreadable = false;
        edit_->drop_unchanged([&](const std::string& path, const std::string& what) {
            report_->source_skipped(path, what);
            unreadable = true;
        });
        if (unreadable)
            status = kStatusSomeFailed;
        return status;
    }

    // u PKG FILE ...: the argument after PKG names a file, not a folder; every later one is a file
    // (or a folder) too, rather than a pattern.
    bool names_files() const { return api::names_ordinary_file(update_->source_folder.c_str()); }

    // A path that is absolute, on a drive, or climbs with "..": its name in the package would
    // leave the folder it is unpacked into.
    static bool leaves_working_folder(const std::string& path)
    {
        if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'))
            return true;
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find_first_of("/\\", start);
            if (end == std::string::npos)
                end = path.size();
            if (path.compare(start, end - start, "..") == 0 && end - start == 2)
                return true;
            start = end + 1;
        }
        return false;
    }

    // d: every entry a pattern matches; a pattern that matches none stops the change.
    int plan_deletion()
    {
        std::vector<std::string> unmatched;
        deletions_ = edit_->stage_matching_deletions(entry_patterns(), unmatched);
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
        return edit_->staged_replaces(number - 1) ? "Replacing" : "Adding";
    }

    bool nothing_changes() const
    {
        return edit_->staged_files() == 0 && deletions_ == 0 && !(request_.compact && edit_->has_unused_bytes());
    }

    // Each deleted entry's line, as the report prints a file's (nothing when quiet).
    void print_deletions()
    {
        uint32_t number = 0;
        for (const api::Entry& entry : edit_->entries())
            if (edit_->staged_deletion(entry.number))
                report_->entry_started(++number, deletions_, entry.name);
    }

    uint32_t replacements() const
    {
        uint32_t count = 0;
        for (size_t i = 0; i < edit_->staged_files(); ++i)
            count += edit_->staged_replaces(i) ? 1 : 0;
        return count;
    }

    void tell_dry_run()
    {
        print_deletions();
        uint32_t count = static_cast<uint32_t>(edit_->staged_files());
        for (uint32_t i = 0; i < count; ++i)
            report_->entry_started(i + 1, count, edit_->staged_listed(i));
        uint32_t replaced = replacements();
        api::ShownName shown;
        const std::string_view package = shown.of(request_.package);
        print_whole(stdout, "Would replace %lu, add %lu and delete %lu %s of \"%.*s\"; nothing changed.\n",
                    static_cast<unsigned long>(replaced),
                    static_cast<unsigned long>(edit_->staged_files() - replaced),
                    static_cast<unsigned long>(deletions_), entries_word(deletions_), length_of(package),
                    package.data());
    }

    // Writes the change (or, with `changing` false, only the copy to OUT), and commits it.
    bool write(bool changing)
    {
        api::CommitSettings settings;
        int level = updating_ ? update_->level : -1;
        if (level >= 0)
            settings.level = level;
        settings.workers = updating_ ? update_->threads : 0;
        settings.compact = request_.compact;
        settings.in_place = request_.in_place && request_.output_package.empty();
        if (!request_.output_package.empty()) {
            settings.output_path = api::path_from_argument(request_.output_package);
            settings.replace_output = request_.replace;
        }
        if (changing)
            print_deletions();
        // The line covers the copy of the old bytes as well as the files read: on a large package
        // the copy is most of the work.
        uint64_t files = changing ? edit_->staged_files() : 0;
        uint64_t bytes = edit_->bytes_to_copy(settings) + (changing ? listed_bytes_ : 0);
        report_->start_progress(request_.no_progress, files, bytes);
        std::vector<api::CommitFailure> failures;
        api::Error error = edit_->commit(settings, changing, *report_, failures, summary_);
        report_->finish_progress();
        for (const api::CommitFailure& failure : failures)
            print_error_line("%s: %s", failure.about_result ? result_name_.c_str() : request_.package.c_str(),
                             failure.text.c_str());
        if (error.kind == api::ErrorKind::bad_argument)
            return false;
        if (!error.ok()) {
            if (request_.output_package.empty())
                print_error_line("%s: not changed; the package is as it was", request_.package.c_str());
            else
                print_error_line("%s: not written", result_name_.c_str());
            return false;
        }
        if (changing)
            print_summary();
        return true;
    }

    void print_summary()
    {
        // The package's name as given may hold control bytes (a glob, a script): shown escaped.
        api::ShownName shown;
        const std::string_view result = shown.of(result_name_);
        // The bytes the change leaves unused (old blocks, the old table) stay until --compact.
        std::string unused;
        if (summary_.unused_bytes != 0)
            unused = " (" + std::to_string(summary_.unused_bytes) + (summary_.unused_bytes == 1 ? " byte" : " bytes") +
                     " unused; --compact reclaims " + (summary_.unused_bytes == 1 ? "it" : "them") + ")";
        print_whole(stdout, "Updated \"%.*s\": %lu replaced, %lu added, %lu deleted; %lu %s, %llu %s%s.\n",
                    static_cast<int>(result.size()), result.data(), static_cast<unsigned long>(summary_.replaced),
                    static_cast<unsigned long>(summary_.added), static_cast<unsigned long>(deletions_),
                    static_cast<unsigned long>(summary_.entries), entries_word(summary_.entries),
                    static_cast<unsigned long long>(summary_.package_bytes),
                    summary_.package_bytes == 1 ? "byte" : "bytes", unused.c_str());
        std::fflush(stdout);
    }

    const EditOptions& request_;
    const UpdateOptions* update_;
    bool updating_;
    std::string result_name_;
    std::string code_page_;  // as the transaction opens it; empty for the names' bytes as they are
    std::string output_folder_;
    std::string package_path_;
    std::unique_ptr<api::Transaction> edit_;
    uint64_t listed_bytes_ = 0;  // the files' sizes as gathered, for the progress line
    std::unique_ptr<PackReport> report_;
    uint32_t deletions_ = 0;
    api::CommitSummary summary_;
};

}  // namespace

int run_update_command(const UpdateOptions& options) { return EditCommand(options.edit, &options).run(); }

int run_delete_command(const DeleteOptions& options) { return EditCommand(options.edit, nullptr).run(); }

}  // namespace vondrel
