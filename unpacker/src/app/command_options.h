// The command line of x, l, t, a, u and d, read with a command-line library; the -d and -c forms
// are dispatched before it and never reach it. Each command gets the options it takes, no more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vondrel {

// The package x, l and t read and the entries they take from it.
struct PackageSelection {
    std::string package;                   // a path, used as given
    std::vector<std::string> patterns;     // @LISTFILE arguments already replaced by their lines
    std::vector<std::string> exclusions;
    std::string code_page;                 // empty: names are used as stored
};

// How x and t read every selected block.
struct BlockReading {
    unsigned threads = 0;                  // workers that inflate (and write); 0: one per core, up to 8
    bool quiet = false;
    bool no_progress = false;              // no progress line, even on a terminal
    bool no_size_bound = false;            // go on past 1032 times the package's size
};

struct ExtractOptions {
    PackageSelection selection;
    BlockReading reading;
    std::string output_folder;             // empty: named after the package, in the working directory
    bool keep_existing = false;
    bool replace_existing = false;         // replace files of other content without asking
    bool to_standard_output = false;
};

struct ListOptions {
    PackageSelection selection;
    bool json = false;
    bool quiet = false;                    // the rows alone: no heading, no total line
};

struct TestOptions {
    PackageSelection selection;
    BlockReading reading;
};

// a: a new package, `package`, from a folder.
struct PackOptions {
    std::string package;
    std::string source_folder;             // every ordinary file below it is stored
    std::vector<std::string> exclusions;
    std::string like;                      // a package whose layout the new one copies; empty: none
    std::string code_page;                 // empty: the host's own where names are text, else none
    int level = -1;                        // deflate level; -1: the default
    unsigned package_version = 0;          // 0: the default (2, or the --like package's)
    unsigned threads = 0;                  // workers that compress; 0: one per core, up to 8
    bool replace = false;                  // an existing package of that name may be replaced
    bool quiet = false;
    bool no_progress = false;
};

// What u and d share: `package` is changed, or written to `output_package` when one is given.
struct EditOptions {
    std::string package;
    std::vector<std::string> patterns;     // @LISTFILE arguments already replaced by their lines
    std::string code_page;
    std::string output_package;
    bool in_place = false;                 // appended to where it is, not copied first
    bool compact = false;                  // written anew without the bytes no entry uses
    bool replace = false;                  // an existing `output_package` may be replaced
    bool dry_run = false;                  // only say what would change
    bool quiet = false;
    bool no_progress = false;
};

struct UpdateOptions {
    EditOptions edit;
    std::string source_folder;             // its files replace or join the entries of their names
    int level = -1;                        // deflate level of new blocks; -1: the default
    unsigned threads = 0;                  // workers that compress; 0: one per core, up to 8
};

struct DeleteOptions {
    EditOptions edit;                      // `patterns` name the entries deleted
};

// mount: the package shown as a read-only folder, or (`unmount`) a folder unmounted.
struct MountOptions {
    std::string package;
    std::string folder;
    std::string code_page;                 // empty: names are used as stored
    uint64_t cache_size = 64ull << 20;     // bytes of inflated blocks kept for reads to come
    bool foreground = false;               // stay in the foreground until unmounted
    bool unmount = false;
};

using ParsedCommand =
    std::variant<ExtractOptions, ListOptions, TestOptions, PackOptions, UpdateOptions, DeleteOptions, MountOptions>;

// Whether `word`, the first argument, starts one of these commands (or asks for help or the version).
bool is_command_word(const char* word);

// Reads the command line. When it ends the program instead (help, version, an error, all
// printed here), returns nothing and sets `status`.
std::optional<ParsedCommand> parse_command(int argc, char** argv, int& status);

// Exit statuses of x, l, t, a, u and d.
constexpr int kStatusDone = 0;
constexpr int kStatusSomeFailed = 1;
constexpr int kStatusUnusable = 2;

}  // namespace vondrel
