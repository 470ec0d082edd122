// Entry selection by patterns and exclusions.
#include "names/entry_selection.h"

#include "names/name_pattern.h"

namespace vondrel {

EntrySelection::EntrySelection(const std::vector<std::string>& patterns, const std::vector<std::string>& exclusions)
{
    for (const std::string& pattern : patterns)
        patterns_.push_back({pattern, normalized_name(pattern), false});
    for (const std::string& exclusion : exclusions)
        exclusions_.push_back(normalized_name(exclusion));
}

bool EntrySelection::selects(std::string_view name)
{
    std::string normalized = normalized_name(name);
    // Every pattern is tried, so that each one that matches anything is marked, also when an
    // exclusion then takes the entry away again.
    bool selected = patterns_.empty();
    for (Pattern& pattern : patterns_)
        if (pattern_selects(pattern.normalized, normalized)) {
            pattern.matched = true;
            selected = true;
        }
    if (!selected)
        return false;
    for (const std::string& exclusion : exclusions_)
        if (pattern_selects(exclusion, normalized))
            return false;
    return true;
}

std::vector<std::string> EntrySelection::unmatched() const
{
    std::vector<std::string> left;
    for (const Pattern& pattern : patterns_)
        if (!pattern.matched)
            left.push_back(pattern.given);
    return left;
}

}  // namespace vondrel
