// The command line of x, l and t, read with a command-line library; the -d and -c forms are
// dispatched before it and never reach it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vondrel {

enum class Command { extract, list, test, add, update, delete_entries };

struct CommandRequest {
    Command command = Command::extract;
    std::string package;                   // a path, used as given
    std::vector<std::string> patterns;     // @LISTFILE arguments already replaced by their lines
    std::vector<std::string> exclusions;
    std::string output_folder;             // empty: named after the package, in the working directory
    std::string code_page;                 // empty: names are used as stored
    bool keep_existing = false;
    bool to_standard_output = false;
    bool quiet = false;
    bool no_progress = false;              // no progress line, even on a terminal
    bool json = false;
    bool no_size_bound = false;            // x, t: go on past 1032 times the package's size
    unsigned threads = 0;                  // workers that inflate and write; 0: one per core, up to 8
    // a: the new package is `package`.
    std::string source_folder;             // every ordinary file below it is stored
    std::string like;                      // a package whose layout the new one copies; empty: none
    int level = -1;                        // deflate level; -1: the default
    unsigned package_version = 0;          // 0: the default (2, or the --like package's)
    bool replace = false;                  // an existing package of that name may be replaced
    // u and d: `package` is changed, or written to `output_package` when one is given.
    std::string output_package;
    bool in_place = false;                 // appended to where it is, not copied first
    bool compact = false;                  // written anew without the bytes no entry uses
    bool dry_run = false;                  // only say what would change
};

// Whether `word`, the first argument, starts one of these commands (or asks for help or the version).
bool is_command_word(const char* word);

// Reads the command line. When it ends the program instead (help, version, an error, all
// printed here), returns nothing and sets `status`.
std::optional<CommandRequest> parse_command(int argc, char** argv, int& status);

// Exit statuses of x, l and t.
constexpr int kStatusDone = 0;
constexpr int kStatusSomeFailed = 1;
constexpr int kStatusUnusable = 2;

}  // namespace vondrel
