// x, l, t, a, u and d on top of CLI11: each option declared once with its help text, by one helper
// that adds it to the commands taking it; the library parses and writes the usage lines.
#include "app/command_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "app/failure_lines.h"
#include "app/list_file_text.h"
#include "app/progress_line.h"
#include "app/whole_print.h"
#include "vondrel/host_text.h"
#include "vondrel/library.h"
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
    "                             package, as below\n"
    "  Vondrel mount PKG DIR      show a package as a read-only folder (Linux; Vondrel mount -u DIR\n"
    "                             unmounts it)";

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
    "mount exits with 0 once the package is mounted (in the background unless -f is given; with -f,\n"
    "once it is unmounted: 130 or 143 when interrupted or terminated), 2 when it cannot be mounted.\n"
    "\n"
    "a exits as x does: 1 when some files were reported and skipped (the package holds the rest),\n"
    "2 when no package was written (an existing one is left as it was). u and d leave the package\n"
    "as it was whenever they return 2, or stop at any moment: it reads as the old package or the new.";

// An empty path names nothing; taken as "not given", it would quietly mean the default.
const CLI::Validator kNamesSomething(
    [](const std::string& path) { return path.empty() ? std::string("an empty path names nothing") : std::string(); },
    "", "not empty");

// A whole number from `least` to `most`. CLI11's own range check shows its type ("UINT") in the
// usage and words its refusals for programmers.
CLI::Validator number_from(long least, long most)
{
    return CLI::Validator(
        [least, most](const std::string& text) {
            const bool digits = !text.empty() && text.size() < 10 &&
                                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            const long value = digits ? std::stol(text) : -1;
            if (value >= least && value <= most)
                return std::string();
            return "\"" + text + "\" is not a number from " + std::to_string(least) + " to " + std::to_string(most);
        },
        "", "");
}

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
            // A line of spaces alone is blank too: as a pattern it would match no entry and fail the run.
            if (line.find_first_not_of(" \t") != std::string::npos)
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
void add_folder_argument(CLI::App& command, std::string& folder,
                         const std::string& what = "the folder; entries are named by their paths below it")
{
    command.add_option("DIR", folder, what)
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
        ->type_name("CP")
        // A name the program does not know is a usage error; whether the host converts a known
        // one is found when it is opened.
        ->check(CLI::Validator(
            [](const std::string& given) {
                return api::is_code_page_name(given)
                           ? std::string()
                           : "\"" + given + "\" is no code page (give a number such as 936 or a name such as GBK)";
            },
            "", ""));
}

CLI::Option* add_quiet_option(CLI::App& command, bool& quiet, const std::string& what = "no line per file")
{
    return command.add_flag("-q,--quiet", quiet, what);
}

// -j: `work` is what the threads do; `note` follows the default.
void add_thread_option(CLI::App& command, unsigned& threads, const std::string& work, const std::string& note)
{
    command.add_option("-j,--threads", threads,
                       "threads that " + work + ", 1 to " + std::to_string(kMostThreadsAsked) + " (default: one per core, up to " +
                           std::to_string(api::most_workers_by_default()) + ")" + note)
        ->type_name("N")
        ->check(number_from(1, kMostThreadsAsked));
}

// -m: `what` names the blocks the level applies to; the scale names its fastest level or not.
void add_level_option(CLI::App& command, int& level, const std::string& what, bool names_fastest)
{
    const api::DeflateLevels levels = api::deflate_levels();
    command.add_option("-m,--level", level,
                       what + ": " + std::to_string(levels.least) + " stores" + (names_fastest ? ", 1 fastest" : "") +
                           " ... " + std::to_string(levels.most) + " smallest (default " +
                           std::to_string(levels.by_default) + ")")
        ->type_name("N")
        ->check(number_from(levels.least, levels.most));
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
    for (uint32_t version : api::package_versions()) {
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
                                          "keep existing files, reporting each one kept");
    CLI::Option* overwrite = extract->add_flag(
        "-f,--overwrite", options.replace_existing,
        "replace existing files of other content without asking (at a terminal each one is asked about)");
    CLI::Option* to_stdout = extract->add_flag("-p,--stdout", options.to_standard_output,
                                               "write the selected files' bytes to standard output, nothing to disk");
    to_stdout->excludes(keep);
    to_stdout->excludes(overwrite);
    overwrite->excludes(keep);
    add_block_reading_options(*extract, options.reading);
    return extract;
}

// l: the entries listed from their records and block headers.
CLI::App* add_list_command(CLI::App& app, ListOptions& options)
{
    CLI::App* list = app.add_subcommand("l", "list the entries: size, stored size, blocks (compressed), name");
    add_selection_options(*list, options.selection);
    CLI::Option* json = list->add_flag("--json", options.json, "one JSON document instead of the table");
    add_quiet_option(*list, options.quiet, "only the entries' rows: no heading, no total line")->excludes(json);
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
        ->check(CLI::Validator(
            [](const std::string& text) {
                for (uint32_t version : api::package_versions())
                    if (text == std::to_string(version))
                        return std::string();
                return "\"" + text + "\" is not a package version this program writes (" +
                       accepted_versions_joined_by('|') + ")";
            },
            "", ""));
    add_thread_option(*add, options.threads, "compress", "; any N writes the same bytes");
    add->add_flag("-f,--force", options.replace, "replace PKG if it exists (only once the new one is complete)");
    add_quiet_option(*add, options.quiet);
    add_progress_option(*add, options.no_progress, "the folder holds " + long_work(true));
    return add;
}

// The options u and d share: where the result goes and how it is committed.
void add_edit_options(CLI::App& command, EditOptions& options)
{
    // Not -o, which names x's output folder: each option means one thing in every command.
    CLI::Option* output = command.add_option("--output-package", options.output_package,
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
    command.add_flag("-f,--force", options.replace, "replace OUT if it exists (only with --output-package)");
    // Not -n, which keeps existing files in x.
    command.add_flag("-s,--dry-run", options.dry_run, "say what would change, change nothing");
    add_quiet_option(command, options.quiet);
    add_code_page_option(command, options.code_page, "the code page of the package's names");
}

// u: a package brought up to date with a folder.
CLI::App* add_update_command(CLI::App& app, UpdateOptions& options)
{
    CLI::App* update = app.add_subcommand(
        "u", "update a package from a folder (or from files named one by one): each file replaces the entry of its "
             "name if it differs, or is added");
    add_package_argument(*update, options.edit.package, "the package");
    add_folder_argument(*update, options.source_folder,
                        "the folder; entries are named by their paths below it. A file instead: it and every "
                        "argument after it are files (or folders) named by their paths from the working folder");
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

// An option as messages and the help name it: "-j/--threads".
std::string shown_option(const CLI::Option& option)
{
    std::string names = option.get_name(false, true);
    std::replace(names.begin(), names.end(), ',', '/');
    return names;
}

// The help with each option's exclusions told after its text ("; not with -p/--stdout"), not run
// into its names and value as CLI11 shows them.
class OptionFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override
    {
        std::string opts = CLI::Formatter::make_option_opts(option);
        size_t excludes = opts.find(" " + get_label("Excludes") + ":");
        return excludes == std::string::npos ? opts : opts.substr(0, excludes);
    }

    std::string make_option_desc(const CLI::Option* option) const override
    {
        std::string text = option->get_description();
        const char* joint = "; not with ";
        for (const CLI::Option* other : option->get_excludes()) {
            text += joint + shown_option(*other);
            joint = " or ";
        }
        return text;
    }
};

// Edits from one string to the other: insertions, deletions and substitutions.
size_t edit_distance(const std::string& from, const std::string& to)
{
    std::vector<size_t> row(to.size() + 1);
    for (size_t j = 0; j <= to.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= from.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= to.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// "; did you mean --quiet?" when one of the command's long options lies within two edits of `typed`
// (dashes left out, so that -quiet finds --quiet too); empty when none does.
std::string closest_option(const CLI::App& command, const std::string& typed)
{
    const std::string bare = typed.substr(typed.find_first_not_of('-'));
    std::string closest;
    size_t closest_distance = 3;
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) {
            size_t distance = edit_distance(bare, name);
            if (distance < closest_distance && distance < name.size()) {
                closest = "--" + name;
                closest_distance = distance;
            }
        }
    return closest.empty() ? "" : "; did you mean " + closest + "?";
}

// The line for an option `command` lacks: `name` as the parser splits it, `word` the argument.
std::string unknown_option(const CLI::App& command, const std::string& name, const std::string& word)
{
    const std::string line = command.get_name() + " has no option " + name;
    // -n and -o meant "dry run" and "output package" in u and d before they meant one thing each.
    if (command.get_name() == "u" || command.get_name() == "d") {
        if (name == "-n")
            return line + "; a dry run is --dry-run (-s)";
        if (name == "-o" || name == "--output")
            return line + "; the package to write instead of changing PKG is --output-package OUT";
    }
    return line + closest_option(command, word.size() > 2 ? word : name);
}

bool takes_value(const CLI::Option& option) { return option.get_items_expected_min() > 0; }

// Reads the options in `arguments` (those after the command word) as CLI11 will, for the faults
// whose wording in CLI11 is meant for programmers: an unknown option, a value missing at the end,
// two options that exclude each other. The line that says what is wrong, or empty.
std::string option_fault(const CLI::App& command, const std::vector<std::string>& arguments)
{
    std::vector<const CLI::Option*> given;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--")
            break;
        if (word.size() < 2 || word[0] != '-' || std::isdigit(static_cast<unsigned char>(word[1])))
            continue;
        if (word[1] == '-') {
            const size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            const CLI::Option* option = command.get_option_no_throw(name);
            if (option == nullptr)
                return unknown_option(command, name, word.substr(0, equals));
            given.push_back(option);
            // CLI11 reads "--quiet=maybe" as a flag's value and words the refusal for programmers.
            if (!takes_value(*option) && equals != std::string::npos)
                return shown_option(*option) + " takes no value (\"" + word.substr(equals + 1) + "\" given)";
            if (takes_value(*option) && equals == std::string::npos && ++i == arguments.size())
                return shown_option(*option) + " needs a value: " + option->get_type_name();
            continue;
        }
        // A cluster of short flags (-qn), the last of which may take a value, in the same word or the next.
        for (size_t at = 1; at < word.size(); ++at) {
            const std::string name{'-', word[at]};
            const CLI::Option* option = command.get_option_no_throw(name);
            if (option == nullptr)
                return unknown_option(command, name, word);
            given.push_back(option);
            if (takes_value(*option)) {
                if (at + 1 == word.size() && ++i == arguments.size())
                    return shown_option(*option) + " needs a value: " + option->get_type_name();
                break;
            }
        }
    }
    // An option that holds one value, given twice: which one was meant cannot be told.
    for (size_t i = 0; i < given.size(); ++i)
        if (takes_value(*given[i]) && given[i]->get_items_expected_max() == 1 &&
            std::find(given.begin() + static_cast<std::ptrdiff_t>(i) + 1, given.end(), given[i]) != given.end())
            return shown_option(*given[i]) + " is given more than once; give it once";
    for (const CLI::Option* option : given)
        for (const CLI::Option* other : option->get_excludes())
            if (std::find(given.begin(), given.end(), other) != given.end())
                return shown_option(*option) + " and " + shown_option(*other) + " cannot be given together";
    return "";
}

// The line for a fault CLI11 found after `option_fault` passed the arguments: a missing or extra
// argument, or a value a check refused (whose wording is the check's own).
std::string parse_fault(const CLI::ParseError& error, const CLI::App& app, const CLI::App* command)
{
    if (command != nullptr && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        for (const CLI::Option* missing :
             command->get_options([](const CLI::Option* option) { return option->get_required() && option->count() == 0; })) {
            // "the package: a path, used as given" names it as "the package".
            const std::string& text = missing->get_description();
            return command->get_name() + " needs " + missing->get_name(true) + ", " + text.substr(0, text.find_first_of(":;"));
        }
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        std::vector<std::string> extra = app.remaining(true);
        std::string line = extra.size() == 1 ? "one argument too many:" : "arguments too many:";
        for (const std::string& word : extra)
            line += " \"" + word + "\"";
        if (!extra.empty())
            return line;
    }
    // "--threads: ..." as the check words it, the option named as everywhere else: "-j/--threads: ...".
    const std::string what = error.what();
    const size_t colon = what.find(": ");
    const CLI::Option* option = command != nullptr && dynamic_cast<const CLI::ValidationError*>(&error) != nullptr
                                    ? command->get_option_no_throw(what.substr(0, colon))
                                    : nullptr;
    return option != nullptr ? shown_option(*option) + what.substr(colon) : what;
}

// "64M", "512K", "1G" or bytes: the size --cache-size takes, up to a terabyte.
bool parse_size(const std::string& text, uint64_t& size)
{
    if (text.empty() || text.size() > 16)
        return false;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits + 1 < text.size())
        return false;
    uint64_t value = std::stoull(text.substr(0, digits));
    int shift = 0;
    if (digits < text.size()) {
        switch (text[digits]) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        default: return false;
        }
    }
    constexpr uint64_t kMostCacheSize = 1ull << 40;
    if (value > (kMostCacheSize >> shift))
        return false;
    size = value << shift;
    return true;
}

// mount: the package as a read-only folder, or a folder unmounted.
CLI::App* add_mount_command(CLI::App& app, MountOptions& options)
{
    CLI::App* mount = app.add_subcommand("mount", "show the package as a read-only folder at DIR (Linux)");
    mount->add_option("PKG", options.package, "the package: a path, used as given")->type_name("");
    mount->add_option("DIR", options.folder, "the folder: an empty one, where the package's entries appear")
        ->type_name("");
    add_code_page_option(*mount, options.code_page, "the code page of the package's names");
    mount->add_option_function<std::string>(
             "--cache-size",
             [&options](const std::string& text) { parse_size(text, options.cache_size); },
             "inflated blocks kept for reads to come, in bytes or with K, M or G (default 64M)")
        ->type_name("SIZE")
        ->check(CLI::Validator(
            [](const std::string& text) {
                uint64_t size = 0;
                return parse_size(text, size)
                           ? std::string()
                           : "\"" + text + "\" is no size (give bytes, or a number with K, M or G, up to 1024G)";
            },
            "", ""));
    mount->add_flag("-f,--foreground", options.foreground,
                    "stay in the foreground until DIR is unmounted (default: go to the background once mounted)");
    mount->add_flag("-u,--unmount", options.unmount, "unmount DIR, given alone (as fusermount3 -u DIR does)");
    return mount;
}

// The line for a mount command whose arguments do not fit its form, or empty; moves the folder
// of "mount -u DIR", which the parser reads as PKG, to its place.
std::string mount_fault(MountOptions& options)
{
    if (options.unmount) {
        if (!options.folder.empty())
            return "mount -u takes DIR alone";
        options.folder = std::move(options.package);
        options.package.clear();
        return options.folder.empty() ? "mount -u needs DIR, the mounted folder" : "";
    }
    if (options.package.empty())
        return "mount needs PKG, the package";
    if (options.folder.empty())
        return "mount needs DIR, the folder to mount it on";
    return "";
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

// The options of u and d; nullptr for the other commands.
const EditOptions* edit_options_of(const ParsedCommand& command)
{
    if (const auto* update = std::get_if<UpdateOptions>(&command))
        return &update->edit;
    if (const auto* remove = std::get_if<DeleteOptions>(&command))
        return &remove->edit;
    return nullptr;
}

}  // namespace

bool is_command_word(const char* word)
{
    for (const char* known : {"x", "l", "t", "a", "u", "d", "mount", "-h", "--help", "--version"})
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
    MountOptions mount_options;
    CLI::App app(kDescription, "Vondrel");
    app.require_subcommand(1);
    // Before the commands are made: each takes its parent's formatter.
    app.formatter(std::make_shared<OptionFormatter>());
    app.get_formatter()->column_width(30);
    // Read before the parser (above); declared for the help to list it.
    bool version_asked = false;
    app.add_flag("--version", version_asked, "print the version and the inflate library in use, and exit");
    CLI::App* extract = add_extract_command(app, extract_options);
    CLI::App* list = add_list_command(app, list_options);
    CLI::App* test = add_test_command(app, test_options);
    CLI::App* add = add_pack_command(app, pack_options);
    CLI::App* update = add_update_command(app, update_options);
    CLI::App* remove = add_delete_command(app, delete_options);
    CLI::App* mount = add_mount_command(app, mount_options);

    // Set after the commands are made, so that only the full help carries it.
    app.footer(kExitStatuses);

    // A usage error is one line that says what is wrong, then where the command's options are told.
    const CLI::App* given = nullptr;
    for (const CLI::App* named : {extract, list, test, add, update, remove, mount})
        if (named->get_name() == argv[1])
            given = named;
    auto refuse = [&](const std::string& line) {
        std::cout.flush();
        print_error_line("%s", line.c_str());
        std::string help = given != nullptr ? "Vondrel " + given->get_name() + " --help" : "Vondrel --help";
        print_whole(stderr, "Try '%s'.\n", help.c_str());
        status = kStatusUnusable;
        return std::nullopt;
    };
    std::vector<std::string> arguments(argv + 2, argv + argc);
    const bool asks_help =
        std::any_of(arguments.begin(), std::find(arguments.begin(), arguments.end(), "--"),
                    [](const std::string& word) { return word == "-h" || word == "--help"; });
    if (given != nullptr && !asks_help) {
        std::string fault = option_fault(*given, arguments);
        if (!fault.empty())
            return refuse(fault);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        status = kStatusDone;
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        return refuse(parse_fault(error, app, given));
    }

    // Exactly one command was parsed: t when none of the others was.
    ParsedCommand command = extract->parsed() ? ParsedCommand(std::move(extract_options))
                            : list->parsed()   ? ParsedCommand(std::move(list_options))
                            : add->parsed()    ? ParsedCommand(std::move(pack_options))
                            : update->parsed() ? ParsedCommand(std::move(update_options))
                            : remove->parsed() ? ParsedCommand(std::move(delete_options))
                            : mount->parsed()  ? ParsedCommand(std::move(mount_options))
                                               : ParsedCommand(std::move(test_options));
    // -f of u and d replaces OUT; without --output-package it would do nothing, silently.
    if (const EditOptions* edit = edit_options_of(command)) {
        if (edit->replace && edit->output_package.empty())
            return refuse("-f/--force replaces OUT and needs --output-package OUT");
        if (!edit->output_package.empty() && api::names_same_file(edit->package, edit->output_package))
            return refuse("--output-package names PKG itself; leave it out to change PKG");
        // Told now rather than once the change is worked out, when a folder could only be refused.
        if (!edit->output_package.empty() && api::names_folder(edit->output_package)) {
            api::ShownName shown;  // the name as given may hold control bytes
            return refuse("--output-package names a folder (" + std::string(shown.of(edit->output_package)) +
                          "); OUT is the package file to write");
        }
    }
    if (auto* mounting = std::get_if<MountOptions>(&command)) {
        std::string fault = mount_fault(*mounting);
        if (!fault.empty())
            return refuse(fault);
    }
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
