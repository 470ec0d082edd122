// Wildcard patterns over entry names, as the user types them to pick entries.
#pragma once

#include <string>
#include <string_view>

namespace vondrel {

// `name` with every folder separator the host sees made '/', and empty and "." levels left out,
// so that "maps\town\a.dat", "maps/town//a.dat" and "./maps/town/a.dat" compare as one.
std::string normalized_name(std::string_view name);

// Whether the normalized `pattern` selects the normalized `name`. The pattern covers the whole
// name; '*' stands for any run of characters within one level, '?' for one character within a
// level, '**' for any run across levels; a level that is '**' alone stands for any number of
// whole levels, none included ("maps/**/a.dat" and "maps/**" both select "maps/a.dat"; the
// latter also "maps"). ASCII letters match either case. A pattern without wildcards also
// selects everything under the folder it names.
bool pattern_selects(std::string_view pattern, std::string_view name);

// The text under which a normalized name without wildcards is looked up: two such texts have the
// same key exactly when pattern_selects takes the one, as a pattern, to name the other. The two
// fold case alike; a change to one is a change to the other.
std::string literal_lookup_key(std::string_view normalized);

// The one rule for "the same name": two entry names are the same name exactly when their keys
// are equal, which is when x writes them to the same file (either separator, doubled separators
// and "." levels left out as normalized_name does, ASCII letters in either case). u replaces the
// entry that has the key of a file's name; a pattern without wildcards takes the entry of its key.
std::string same_name_key(std::string_view name);

// Whether `pattern` holds a wildcard.
bool has_wildcard(std::string_view pattern);

}  // namespace vondrel
