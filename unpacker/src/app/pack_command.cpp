// a: the sources gathered and checked, the package written unnamed and given its name only when
// it is complete; every line printed here.
#include "app/pack_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/console_report.h"
#include "app/whole_print.h"
#include "deflate/deflater.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "extract/unpack.h"
#include "host/host_names.h"
#include "host/package_output.h"
#include "host/source_files.h"
#include "names/name_code_page.h"
#include "names/shown_name.h"
#include "write/package_packer.h"
#include "write/source_list.h"

namespace vondrel {

namespace {

int length_of(std::string_view text) { return static_cast<int>(text.size()); }

class PackReport final : public PackObserver {
public:
    PackReport(const std::string& package, bool quiet) : package_(package), quiet_(quiet) {}

    void entry_started(uint32_t number, uint32_t count, const PackSource& source) override
    {
        if (quiet_)
            return;
        std::string_view name = shown_.of(source.shown);
        print_whole(stdout, "Adding %lu/%lu: %.*s\n", static_cast<unsigned long>(number),
                    static_cast<unsigned long>(count), length_of(name), name.data());
    }

    void entry_failed(uint32_t number, uint32_t count, const PackSource& source, const std::string& what) override
    {
        std::string_view path = shown_.of(source.path);
        print_error_line("%s: %.*s: %s", package_.c_str(), length_of(path), path.data(), what.c_str());
        (void)number;
        (void)count;
    }

    void package_failed(const std::string& what) override
    {
        print_error_line("%s: %s", package_.c_str(), what.c_str());
    }

private:
    const std::string& package_;
    bool quiet_;
    ShownName shown_;
};

// The code page names are stored in: the one given, else the host's own where names are text
// (Windows), else none: the names' bytes are stored as they are.
bool open_code_page(const CommandRequest& request, std::unique_ptr<NameCodePage>& code_page)
{
    std::string why;
    if (!request.code_page.empty()) {
        code_page = NameCodePage::open(request.code_page, why);
        if (code_page == nullptr) {
            print_error_line("%s", why.c_str());
            return false;
        }
        treat_entry_names_as_utf8();
    } else if (unsigned host = source_name_code_page(); host != 0) {
        code_page = NameCodePage::open(std::to_string(host), why);
        if (code_page == nullptr) {
            print_error_line("%s", why.c_str());
            return false;
        }
    }
    return true;
}

// Refuses to go on when the package's name is taken and may not be replaced, or cannot serve.
bool target_usable(const CommandRequest& request, const std::string& target)
{
    std::string why;
    switch (source_kind(target, why)) {
    case SourceKind::missing:
        return true;
    case SourceKind::file:
    case SourceKind::link:
        if (request.replace)
            return true;
        print_error_line("%s: a file of that name exists; give -f to replace it", request.package.c_str());
        return false;
    case SourceKind::folder:
        print_error_line("%s: a folder stands where the package is to be written", request.package.c_str());
        return false;
    case SourceKind::other:
        print_error_line("%s: %s", request.package.c_str(),
                         why.empty() ? "something other than a file stands where the package is to be written"
                                     : why.c_str());
        return false;
    }
    return false;
}

}  // namespace

int run_pack_command(const CommandRequest& request)
{
    std::unique_ptr<NameCodePage> code_page;
    if (!open_code_page(request, code_page))
        return kStatusUnusable;

    // Every name must unpack with -d, which makes a folder named after the package.
    std::string work = request.package;
    const char* why = nullptr;
    const char* output_folder = output_folder_name(package_base_name(work.data()), why);
    if (output_folder == nullptr) {
        print_error_line("%s: %s", request.package.c_str(), why);
        return kStatusUnusable;
    }
    std::string target = source_path_from_argument(request.package.c_str());
    if (!target_usable(request, target))
        return kStatusUnusable;

    GatherSettings gather;
    gather.code_page = code_page.get();
    gather.check_host_text = !request.code_page.empty();
    gather.output_folder = output_folder;
    std::vector<SourceFault> faults;
    std::vector<PackSource> sources = gather_sources(request.sources, gather, faults);
    ShownName shown;
    for (const SourceFault& fault : faults) {
        std::string_view where = shown.of(fault.where);
        print_error_line("%.*s: %s", length_of(where), where.data(), fault.what.c_str());
    }
    if (!faults.empty()) {
        print_error_line("%s: not written: %lu of the sources cannot be stored", request.package.c_str(),
                         static_cast<unsigned long>(faults.size()));
        return kStatusSomeFailed;
    }

    PackSettings settings;
    settings.level = request.level >= 0 ? request.level : kDefaultDeflateLevel;
    settings.workers = request.threads != 0 ? request.threads : ExtractionPipeline::workers_for_every_core();

    std::string failure;
    std::unique_ptr<PackageOutput> output = begin_package_output(target, failure);
    if (output == nullptr) {
        print_error_line("%s: cannot be written: %s", request.package.c_str(), failure.c_str());
        return kStatusUnusable;
    }
    PackReport report(request.package, request.quiet);
    PackSummary summary = pack_package(sources, settings, *output, report);
    if (!summary.written) {
        print_error_line("%s: not written", request.package.c_str());
        return summary.files_failed ? kStatusSomeFailed : kStatusUnusable;
    }
    if (!output->commit(request.replace, failure)) {
        print_error_line("%s: not written: %s", request.package.c_str(), failure.c_str());
        return kStatusUnusable;
    }
    print_whole(stdout, "Packed %lu files (%llu bytes) into \"%s\" (%llu bytes).\n",
                static_cast<unsigned long>(summary.files), static_cast<unsigned long long>(summary.content_bytes),
                request.package.c_str(), static_cast<unsigned long long>(summary.package_bytes));
    std::fflush(stdout);
    return kStatusDone;
}

}  // namespace vondrel
