// Fuzz target over the pattern matcher: the input is a pattern, a NUL, and an entry name. The
// matcher must end quickly on any input, agree with a plain reading of the rules (as a pattern
// and as an exclusion), agree with itself under the changes the rules ignore (letter case, the
// choice of separator), and a name it selects must still pass the name checks before anything
// is written.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "names/entry_selection.h"
#include "names/name_pattern.h"
#include "pattern_oracle.h"

namespace {

using fuzzing::require;
using namespace vondrel;

// Past this length the plain reading, which is quadratic and allocates per level, would slow
// the search; longer inputs still meet every other check.
constexpr size_t kLongestCompared = 256;

std::string with_ascii_case_flipped(std::string_view text)
{
    std::string flipped(text);
    for (char& c : flipped)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            c = static_cast<char>(c ^ 0x20);
    return flipped;
}

std::string with_backslashes(std::string_view text)
{
    std::string changed(text);
    for (char& c : changed)
        if (c == '/')
            c = '\\';
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    if (split == std::string_view::npos)
        return 0;
    std::string_view raw_pattern = input.substr(0, split);
    std::string_view raw_name = input.substr(split + 1);
    // Stored names end at their first NUL.
    raw_name = raw_name.substr(0, raw_name.find('\0'));

    std::string pattern = normalized_name(raw_pattern);
    std::string name = normalized_name(raw_name);
    require(normalized_name(pattern) == pattern, "a normalized name stays as it is");
    require(name.find("//") == std::string::npos && (name.empty() || (name.front() != '/' && name.back() != '/')),
            "a normalized name has no empty level");

    bool selected = pattern_selects(pattern, name);
    // A name of no level names no file (see pattern_oracle.h), so it is not compared.
    if (!name.empty() && raw_pattern.size() <= kLongestCompared && raw_name.size() <= kLongestCompared) {
        bool plainly = pattern_oracle::selects(raw_pattern, raw_name);
        require(selected == plainly, "the matcher selects what the plain reading of the rules selects",
                plainly ? "(the plain reading takes the name)" : "(the plain reading leaves the name out)");
        EntrySelection excluding({}, {std::string(raw_pattern)});
        require(excluding.selects(raw_name) == !plainly, "an exclusion leaves out what the pattern selects");
    }
    require(pattern_selects(pattern, normalized_name(with_ascii_case_flipped(raw_name))) == selected,
            "letter case does not change the selection");
    require(pattern_selects(pattern, normalized_name(with_backslashes(raw_name))) == selected,
            "the kind of separator does not change the selection");
    if (!name.empty()) {
        require(pattern_selects("**", name), "** selects every name");
        if (!has_wildcard(name))
            require(pattern_selects(name, name), "a plain name selects itself");
    }
    if (selected)
        fuzzing::require_name_stays_inside("fuzz", raw_name);
    return 0;
}
