// The files a new package is made from: gathered from the command line's files and folders,
// named as the package will store them, checked, and put in the package's order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vondrel {

class NameCodePage;

struct PackSource {
    std::string path;         // where the file is read from, in the host's path text
    std::string name;         // the entry name as stored: backslash-separated, in the package's code page
    std::string shown;        // the name as the user knows it (the host's text), for messages
    bool store_only = false;  // keep its blocks uncompressed
};

struct SourceFault {
    std::string where;  // the path or name it concerns, in the host's text
    std::string what;
};

struct GatherSettings {
    // The code page names are stored in; nullptr: the host's names are stored as they are.
    const NameCodePage* code_page = nullptr;
    // Check names as the host holds them (true when a code page was given on the command line)
    // rather than as stored.
    bool check_host_text = false;
    // The folder `Vondrel -d` makes for the package, for the limit on output paths.
    std::string_view output_folder;
};

// A file argument is stored under its own name; a folder argument gives everything below it,
// named relative to it. Links are never followed: one met is a fault. Faults are collected
// rather than ending the gathering, so that one run reports them all. The sources come out in
// name order (level by level), so the same tree gives the same package however it is listed.
std::vector<PackSource> gather_sources(const std::vector<std::string>& arguments, const GatherSettings& settings,
                                       std::vector<SourceFault>& faults);

// Whether stored name `a` comes before `b`: byte order, level by level (a folder's files come
// together, before a longer name on the same level).
bool comes_before(std::string_view a, std::string_view b);

}  // namespace vondrel
