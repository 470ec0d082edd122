/*
 * Ties the public host-text calls to the engine's host layer: argument text, the kind and identity
 * of a path, changes of working folder, conversions of names to and from UTF-8, and a whole-file
 * read. Most calls pass straight through. The package-extension test, the same-file test and the
 * file read are worked out here.
 */
#include "vondrel/host_text.h"

#include <cstdint>

#include "host/host_arguments.h"
#include "host/host_names.h"
#include "host/host_package_file.h"
#include "host/source_files.h"
#include "names/ascii_case.h"
#include "names/name_code_page.h"

namespace vondrel::api {

namespace {

constexpr std::string_view kPackageExtension = ".pkg";

}  // namespace

char** arguments_from_host(int argc, char** argv) { return host_arguments(argc, argv); }

void take_arguments_as_utf8() { take_host_arguments_as_utf8(); }

// The argument needs at least one character before ".pkg", with ASCII case ignored: "a.PKG" is
// accepted, but ".pkg" alone is not.
bool names_package_file(std::string_view argument)
{
    if (argument.size() <= kPackageExtension.size())
        return false;
    return equal_ignoring_ascii_case(argument.substr(argument.size() - kPackageExtension.size()), kPackageExtension);
}

bool names_ordinary_file(const char* path) { return vondrel::names_ordinary_file(path); }

bool names_folder(const std::string& path)
{
    std::string why;
    // The reason the look gives is dropped. A path that cannot be looked at is reported as not a
    // folder.
    return source_kind(source_path_from_argument(path.c_str()), why) == SourceKind::folder;
}

bool names_anything(const std::string& path)
{
    std::string why;
    // Any kind other than missing counts, including a file, a link, or a kind the look cannot
    // name.
    return source_kind(source_path_from_argument(path.c_str()), why) != SourceKind::missing;
}

bool names_same_file(const std::string& first, const std::string& second)
{
    FileIdentity a = source_identity(source_path_from_argument(first.c_str()));
    // An identity the host could not learn never matches, not even the same path given twice.
    return a.known && a == source_identity(source_path_from_argument(second.c_str()));
}

char* enter_folder_of(char* path) { return vondrel::enter_folder_of(path); }

bool return_to_starting_folder() { return vondrel::return_to_starting_folder(); }

std::string path_from_argument(const std::string& argument) { return source_path_from_argument(argument.c_str()); }

std::string entry_name_from_argument(std::string_view argument) { return argument_as_entry_name_text(argument); }

std::string argument_from_utf8(std::string_view text) { return utf8_as_argument_text(text); }

bool argument_as_utf8(std::string_view argument, std::string& utf8)
{
    return NameCodePage::argument_to_utf8(argument, utf8);
}

bool entry_name_as_utf8(std::string_view name, std::string& utf8) { return NameCodePage::host_name_to_utf8(name, utf8); }

// Reads in 64 KiB chunks, each from the offset equal to the length of `bytes` so far, so every
// read continues where the last one ended. A read of zero bytes ends it with true. A failed read
// returns false, and `bytes` keeps what was already appended.
bool read_whole_file(const std::string& path, std::string& bytes)
{
    HostPackageFile file;
    if (!file.open(path.c_str()))
        return false;
    uint8_t chunk[1 << 16];
    // The append is the loop's step, so it runs only after a chunk has passed both checks. On the
    // first pass `got` is 0 and nothing is appended.
    for (size_t got = 0;; bytes.append(reinterpret_cast<const char*>(chunk), got)) {
        if (!file.read_up_to(bytes.size(), chunk, sizeof chunk, got))
            return false;
        if (got == 0)
            return true;
    }
}

}  // namespace vondrel::api
