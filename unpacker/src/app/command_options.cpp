// x, l, t, a, u and d on top of CLI11: each option declared once with its help text, by one helper
// that adds it to the commands taking it; the library parses and writes the usage lines.
#include "app/command_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "app/failure_lines.h"
#include "app/list_file_text.h"
#include "app/progress_line.h"
#include "app/whole_print.h"
#include "deflate/deflater.h"
#include "format/package_format.h"
#include "vondrel/library.h"
#include "vondrel/host_text.h"
#include "vondrel/walk.h"

namespace vondrel {

namespace {

// The most threads -j takes: far more than any machine's cores, but no more than a few MiB each.
constexpr unsigned kMostThreadsAsked = 1024;

constexpr const char* kDescription =
    "Vondrel unpacks .pkg game packages.\n"
    "  Vondrel -d PKG_FILE_NAME   unpack PKG_FILE_NAME (looked up by its base name in the working\n"
    "                             directory) into a folder named after it\n"
    "  Vondrel x|l|t|a|u|d ...    extract, list, test, add to a new package, update or delete from a\n"
    "                             package, as below";

constexpr const char* kExitStatuses =
    "PATTERN matches whole entry names: '/' and '\\' both separate folders, '*' and '?' stay within\n"
    "one folder level, '**' crosses levels, ASCII letters match either case, and a pattern without\n"
    "wildcards that names a folder takes everything under it. @FILE reads one pattern per line.\n"
    "\n"
    "Exit status of x, l, t, a, u and d:\n"
    "  0    every selected entry done (a file kept by -n counts as done)\n"
    "  1    some entries failed, or a pattern matched nothing (the others were done)\n"
    "  2    command-line error, or the package or the output folder could not be used at all, or\n"
    "       (x, t) the content passed 1032 times the package's size: entries share their data\n"
    "  130  interrupted (Ctrl+C)\n"
    "  143  terminated (a termination request; on Windows also Ctrl+Break or the console closing)\n"
    "\n"
    "a exits as x does: 1 when some files were reported and skipped (the package holds the rest),\n"
    "2 when no package was written (an existing one is left as it was). u and d leave the package\n"
    "as it was whenever they return 2, or stop at any moment: it reads as the old package or the new.";

// An empty path names nothing; taken as "not given", it would quietly mean the default.
const CLI::Validator kNamesSomething(
    [](const std::string& path) { return path.empty() ? std::string("an empty path names nothing") : std::string(); },
    "", "not empty");

// Replaces each @FILE argument by the file's lines (blank lines left out). False with `why` set
// when a list cannot be read or holds no pattern.
bool expand_list_files(std::vector<std::string>& patterns, std::string& why)
{
    std::vector<std::string> expanded;
    for (const std::string& pattern : patterns) {
        if (pattern.size() < 2 || pattern[0] != '@') {
            expanded.push_back(pattern);
            continue;
        }
        std::string bytes;
        if (!api::read_whole_file(pattern.substr(1), bytes)) {
            why = "cannot read the list file \"" + pattern.substr(1) + "\"";
            return false;
        }
        std::string text;
        std::string fault;
        if (!list_file_text(bytes, text, fault)) {
            why = "the list file \"" + pattern.substr(1) + "\" " + fault;
            return false;
        }
        std::istringstream lines(text);
        const size_t before = expanded.size();
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                expanded.push_back(line);
        }
        // A list naming nothing would leave no pattern at all, which means every entry: d would
        // then empty the package, and x overwrite every file it holds under -o.
        if (expanded.size() == before) {
            why = "the list file \"" + pattern.substr(1) + "\" holds no pattern";
            return false;
        }
    }
    patterns = std::move(expanded);
    return true;
}

// PKG: the package a command reads or writes (`what`, as its help names it).
void add_package_argument(CLI::App& command, std::string& package, const std::string& what)
{
    command.add_option("PKG", package, what + ": a path, used as given")->required()->type_name("");
}

// DIR: the folder a and u take files from.
void add_folder_argument(CLI::App& command, std::string& folder)
{
    command.add_option("DIR", folder, "the folder; entries are named by their paths below it")
        ->required()
        ->type_name("");
}

// -x: `what` are the entries (x, l, t) or the files (a) left out.
void add_exclude_option(CLI::App& command, std::vector<std::string>& exclusions, const std::string& what)
{
    command.add_option("-x,--exclude", exclusions, "leave out " + what + " matching PATTERN (repeatable)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
}

// --codepage: `role` says whether the names are read in it or stored in it.
void add_code_page_option(CLI::App& command, std::string& code_page, const std::string& role)
{
    command.add_option("--codepage", code_page,
                       role + ": a number (936, 932, 949, 950, 1252, 65001) or a name (GBK, SHIFT_JIS, BIG5, UTF-8)")
        ->type_name("CP");
}

void add_quiet_option(CLI::App& command, bool& quiet) { command.add_flag("-q,--quiet", quiet, "no line per file"); }

// -j: `work` is what the threads do; `note` follows the default.
void add_thread_option(CLI::App& command, unsigned& threads, const std::string& work, const std::string& note)
{
    command.add_option("-j,--threads", threads,
                       "threads that " + work + " (default: one per core, up to " +
                           std::to_string(api::most_workers_by_default()) + ")" + note)
        ->type_name("N")
        ->check(CLI::Range(1u, kMostThreadsAsked));
}

// -m: `what` names the blocks the level applies to; the scale names its fastest level or not.
void add_level_option(CLI::App& command, int& level, const std::string& what, bool names_fastest)
{
    command.add_option("-m,--level", level,
                       what + ": " + std::to_string(kMinDeflateLevel) + " stores" + (names_fastest ? ", 1 fastest" : "") +
                           " ... " + std::to_string(kMaxDeflateLevel) + " smallest (default " +
                           std::to_string(kDefaultDeflateLevel) + ")")
        ->type_name("N")
        ->check(CLI::Range(kMinDeflateLevel, kMaxDeflateLevel));
}

// "over 1000 files or 100 MiB", or only the bytes where the line counts no files.
std::string long_work(bool counts_files)
{
    std::string files = counts_files ? std::to_string(kLongWorkFiles) + " files or " : "";
    return "over " + files + std::to_string(kLongWorkBytes >> 20) + " MiB";
}

// `when`: the work the line waits for ("the package holds " + long_work(true)).
void add_progress_option(CLI::App& command, bool& no_progress, const std::string& when)
{
    command.add_flag("--no-progress", no_progress,
                     "no progress line (one is drawn on standard error when it is a terminal and " + when + ")");
}

// x, l, t: the package and the entries taken from it.
void add_selection_options(CLI::App& command, PackageSelection& selection)
{
    add_package_argument(command, selection.package, "the package");
    command.add_option("PATTERN", selection.patterns, "entries to take (all when none is given); @FILE: patterns from FILE")
        ->type_name("");
    add_exclude_option(command, selection.exclusions, "entries");
    add_code_page_option(command, selection.code_page, "the code page of the package's names");
}

// x, t: how the blocks are read.
void add_block_reading_options(CLI::App& command, BlockReading& reading)
{
    add_quiet_option(command, reading.quiet);
    add_thread_option(command, reading.threads, "inflate and write", "; -j 1: one thread");
    add_progress_option(command, reading.no_progress, "the package holds " + long_work(true));
    command.add_flag("--no-size-bound", reading.no_size_bound,
                     "go on when the content passes 1032 times the package's size, which only entries that "
                     "share their data reach (for a package you trust)");
}

// The accepted package versions as the usage names them: "1|2".
std::string accepted_versions_joined_by(char separator)
{
    std::string joined;
    for (uint32_t version : kAcceptedVersions) {
        if (!joined.empty())
            joined += separator;
        joined += std::to_string(version);
    }
    return joined;
}

// x: entries written to a folder or to standard output.
CLI::App* add_extract_command(CLI::App& app, ExtractOptions& options)
{
    CLI::App* extract = app.add_subcommand("x", "extract the entries (all, or those matching)");
    add_selection_options(*extract, options.selection);
    extract->add_option("-o,--output", options.output_folder,
                        "put the entries directly under DIR (created as needed; default: a folder named after "
                        "the package, in the working directory)")
        ->type_name("DIR")
        ->check(kNamesSomething);
    CLI::Option* keep = extract->add_flag("-n,--no-overwrite", options.keep_existing,
                                          "keep existing files (each one kept is reported)");
    CLI::Option* to_stdout = extract->add_flag("-p,--stdout", options.to_standard_output,
                                               "write the selected files' bytes to standard output, nothing to disk");
    to_stdout->excludes(keep);
    add_block_reading_options(*extract, options.reading);
    return extract;
}

// l: the entries listed from their records and block headers.
CLI::App* add_list_command(CLI::App& app, ListOptions& options)
{
    CLI::App* list = app.add_subcommand("l", "list the entries: size, stored size, blocks (compressed), name");
    add_selection_options(*list, options.selection);
    list->add_flag("--json", options.json, "one JSON document instead of the table");
    return list;
}

// t: every selected block read and inflated, nothing written.
CLI::App* add_test_command(CLI::App& app, TestOptions& options)
{
    CLI::App* test = app.add_subcommand("t", "test: read and inflate every block, write nothing");
    add_selection_options(*test, options.selection);
    add_block_reading_options(*test, options.reading);
    return test;
}

// a: a new package from a folder.
CLI::App* add_pack_command(CLI::App& app, PackOptions& options)
{
    CLI::App* add = app.add_subcommand("a", "add every file under a folder to a new package");
    add_package_argument(*add, options.package, "the new package");
    add_folder_argument(*add, options.source_folder);
    add_exclude_option(*add, options.exclusions, "files");
    add->add_option("--like", options.like,
                    "keep what OLD holds that the game may check: its lead bytes, version and passed-over words "
                    "(or the rule each follows), its record tails and its order of entries")
        ->type_name("OLD");
    add_code_page_option(*add, options.code_page, "the code page to store the names in");
    add_level_option(*add, options.level, "deflate level", true);
    add->add_option("--package-version", options.package_version, "the package version (default 2, or OLD's)")
        ->type_name(accepted_versions_joined_by('|'))
        ->check(CLI::IsMember(std::vector<unsigned>(std::begin(kAcceptedVersions), std::end(kAcceptedVersions))));
    add_thread_option(*add, options.threads, "compress", "; any N writes the same bytes");
    add->add_flag("-f,--force", options.replace, "replace PKG if it exists (only once the new one is complete)");
    add_quiet_option(*add, options.quiet);
    add_progress_option(*add, options.no_progress, "the folder holds " + long_work(true));
    return add;
}

// The options u and d share: where the result goes and how it is committed.
void add_edit_options(CLI::App& command, EditOptions& options)
{
    CLI::Option* output = command.add_option("-o,--output", options.output_package,
                                             "write the result to OUT and leave PKG as it is")
                              ->type_name("OUT")
                              ->check(kNamesSomething);
    CLI::Option* in_place =
        command.add_flag("--in-place", options.in_place,
                         "append to PKG itself instead of a copy renamed over it; the header, written last, "
                         "commits the change (an end before that leaves the old package, with unused bytes)");
    CLI::Option* compact =
        command.add_flag("--compact", options.compact, "write PKG anew without the bytes no entry uses");
    in_place->excludes(output);
    in_place->excludes(compact);
    command.add_flag("-f,--force", options.replace, "replace OUT if it exists");
    command.add_flag("-n,--dry-run", options.dry_run, "say what would change, change nothing");
    add_quiet_option(command, options.quiet);
    add_code_page_option(command, options.code_page, "the code page of the package's names");
}

// u: a package brought up to date with a folder.
CLI::App* add_update_command(CLI::App& app, UpdateOptions& options)
{
    CLI::App* update = app.add_subcommand(
        "u", "update a package from a folder: each file replaces the entry of its name if it differs, or is added");
    add_package_argument(*update, options.edit.package, "the package");
    add_folder_argument(*update, options.source_folder);
    update->add_option("PATTERN", options.edit.patterns, "only the files matching (all when none is given)")
        ->type_name("");
    add_edit_options(*update, options.edit);
    add_level_option(*update, options.level, "deflate level of new blocks", false);
    add_thread_option(*update, options.threads, "compress", "");
    add_progress_option(*update, options.edit.no_progress,
                        "the files read and the bytes copied from PKG come to " + long_work(true));
    return update;
}

// d: entries taken out of a package.
CLI::App* add_delete_command(CLI::App& app, DeleteOptions& options)
{
    CLI::App* remove = app.add_subcommand("d", "delete the matching entries from a package");
    add_package_argument(*remove, options.edit.package, "the package");
    remove->add_option("PATTERN", options.edit.patterns, "the entries to delete; @FILE: patterns from FILE")
        ->required()
        ->type_name("");
    add_edit_options(*remove, options.edit);
    add_progress_option(*remove, options.edit.no_progress, "the bytes copied from PKG come to " + long_work(false));
    return remove;
}

// The patterns a command takes, for the list files among them to be read.
std::vector<std::string>* patterns_of(ParsedCommand& command)
{
    if (auto* extract = std::get_if<ExtractOptions>(&command))
        return &extract->selection.patterns;
    if (auto* list = std::get_if<ListOptions>(&command))
        return &list->selection.patterns;
    if (auto* test = std::get_if<TestOptions>(&command))
        return &test->selection.patterns;
    if (auto* update = std::get_if<UpdateOptions>(&command))
        return &update->edit.patterns;
    if (auto* remove = std::get_if<DeleteOptions>(&command))
        return &remove->edit.patterns;
    return nullptr;
}

}  // namespace

bool is_command_word(const char* word)
{
    for (const char* known : {"x", "l", "t", "a", "u", "d", "-h", "--help", "--version"})
        if (std::strcmp(word, known) == 0)
            return true;
    return false;
}

std::optional<ParsedCommand> parse_command(int argc, char** argv, int& status)
{
    if (std::strcmp(argv[1], "--version") == 0) {
        print_whole(stdout, "Vondrel %s (inflate: %s)\n", VONDREL_VERSION, api::inflater_name());
        status = kStatusDone;
        return std::nullopt;
    }

    ExtractOptions extract_options;
    ListOptions list_options;
    TestOptions test_options;
    PackOptions pack_options;
    UpdateOptions update_options;
    DeleteOptions delete_options;
    CLI::App app(kDescription, "Vondrel");
    app.require_subcommand(1);
    app.get_formatter()->column_width(30);
    CLI::App* extract = add_extract_command(app, extract_options);
    CLI::App* list = add_list_command(app, list_options);
    add_test_command(app, test_options);
    CLI::App* add = add_pack_command(app, pack_options);
    CLI::App* update = add_update_command(app, update_options);
    CLI::App* remove = add_delete_command(app, delete_options);

    // Set after the commands are made, so that only the full help carries it.
    app.footer(kExitStatuses);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        status = kStatusDone;
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        std::cout.flush();
        print_error_line("%s", error.what());
        // A command's usage line names the program before the command, as its --help does.
        if (app.get_subcommands().empty())
            std::cerr << app.help();
        else
            std::cerr << app.get_subcommands().front()->help(app.get_name());
        status = kStatusUnusable;
        return std::nullopt;
    }

    // Exactly one command was parsed: t when none of the others was.
    ParsedCommand command = extract->parsed() ? ParsedCommand(std::move(extract_options))
                            : list->parsed()   ? ParsedCommand(std::move(list_options))
                            : add->parsed()    ? ParsedCommand(std::move(pack_options))
                            : update->parsed() ? ParsedCommand(std::move(update_options))
                            : remove->parsed() ? ParsedCommand(std::move(delete_options))
                                               : ParsedCommand(std::move(test_options));
    std::string why;
    std::vector<std::string>* patterns = patterns_of(command);
    if (patterns != nullptr && !expand_list_files(*patterns, why)) {
        print_error_line("%s", why.c_str());
        status = kStatusUnusable;
        return std::nullopt;
    }
    return command;
}

}  // namespace vondrel
