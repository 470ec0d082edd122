// Entry selection by patterns and exclusions: literal ones looked up by key, the rest matched.
#include "names/entry_selection.h"

#include <algorithm>

#include "names/name_pattern.h"

namespace vondrel {

EntrySelection::EntrySelection(const std::vector<std::string>& patterns, const std::vector<std::string>& exclusions)
{
    // Filled whole before any key is taken: the tables hold views of the keys.
    patterns_.reserve(patterns.size());
    for (const std::string& given : patterns) {
        Pattern pattern{given, normalized_name(given), false, false, kNone};
        pattern.wildcard = has_wildcard(pattern.text);
        if (!pattern.wildcard)
            pattern.text = literal_lookup_key(pattern.text);
        patterns_.push_back(std::move(pattern));
    }
    literal_patterns_.reserve(patterns_.size());
    // Patterns of one key are chained in the order given.
    for (size_t at = patterns_.size(); at-- > 0;) {
        Pattern& pattern = patterns_[at];
        if (pattern.wildcard) {
            wildcard_patterns_.push_back(at);
            continue;
        }
        pattern_depths_ |= depth_of(pattern.text);
        auto [found, added] = literal_patterns_.emplace(pattern.text, at);
        if (!added) {
            pattern.next_alike = found->second;
            found->second = at;
        }
    }
    // Matched in the order given.
    std::reverse(wildcard_patterns_.begin(), wildcard_patterns_.end());

    for (const std::string& exclusion : exclusions) {
        std::string normalized = normalized_name(exclusion);
        if (has_wildcard(normalized))
            wildcard_exclusions_.push_back(std::move(normalized));
        else
            exclusion_keys_.push_back(literal_lookup_key(normalized));
    }
    for (const std::string& key : exclusion_keys_) {
        exclusion_depths_ |= depth_of(key);
        literal_exclusions_.emplace(key, true);
    }
}

EntrySelection::Depths EntrySelection::depth_of(std::string_view key)
{
    size_t separators = 0;
    for (char c : key)
        separators += c == '/' ? 1 : 0;
    return Depths{1} << (separators < 63 ? separators : 63);
}

// A literal pattern takes the name it names and everything in the folder it names: so the name's
// key is looked up whole and cut before each of its separators.
template <typename Found>
bool EntrySelection::any_level(std::string_view key, Depths depths, Found found)
{
    size_t separators = 0;
    for (char c : key)
        separators += c == '/' ? 1 : 0;
    auto wanted = [&](size_t depth) { return (depths & (Depths{1} << (depth < 63 ? depth : 63))) != 0; };
    bool any = wanted(separators) && found(key);
    for (size_t at = key.size(); at-- > 0 && separators > 0;) {
        if (key[at] != '/')
            continue;
        --separators;
        if (wanted(separators))
            any = found(key.substr(0, at)) || any;
    }
    return any;
}

bool EntrySelection::literal_pattern_at(std::string_view key)
{
    auto found = literal_patterns_.find(key);
    if (found == literal_patterns_.end())
        return false;
    for (size_t at = found->second; at != kNone; at = patterns_[at].next_alike)
        patterns_[at].matched = true;
    return true;
}

bool EntrySelection::literal_exclusion_at(std::string_view key) const
{
    return literal_exclusions_.find(key) != literal_exclusions_.end();
}

bool EntrySelection::selects(std::string_view name)
{
    normalized_ = normalized_name(name);
    bool has_literals = !literal_patterns_.empty() || !literal_exclusions_.empty();
    if (has_literals)
        key_ = literal_lookup_key(normalized_);
    // Every pattern is tried, so that each one that matches anything is marked, also when an
    // exclusion then takes the entry away again.
    bool selected = patterns_.empty();
    if (!literal_patterns_.empty() &&
        any_level(key_, pattern_depths_, [&](std::string_view level) { return literal_pattern_at(level); }))
        selected = true;
    for (size_t at : wildcard_patterns_) {
        Pattern& pattern = patterns_[at];
        if (pattern_selects(pattern.text, normalized_)) {
            pattern.matched = true;
            selected = true;
        }
    }
    if (!selected)
        return false;
    if (!literal_exclusions_.empty() &&
        any_level(key_, exclusion_depths_, [&](std::string_view level) { return literal_exclusion_at(level); }))
        return false;
    for (const std::string& exclusion : wildcard_exclusions_)
        if (pattern_selects(exclusion, normalized_))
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
