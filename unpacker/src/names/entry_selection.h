// Which entries a command takes: those matching any of the patterns given (every entry when
// none is), minus those matching an exclusion. Remembers which patterns took something, so that
// one that matched nothing can be reported.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vondrel {

class EntrySelection {
public:
    EntrySelection(const std::vector<std::string>& patterns, const std::vector<std::string>& exclusions);
    // The look-up tables point into the patterns' own texts.
    EntrySelection(const EntrySelection&) = delete;
    EntrySelection& operator=(const EntrySelection&) = delete;

    // Whether the entry named `name` is taken.
    bool selects(std::string_view name);
    // The patterns, as given, that no entry matched.
    std::vector<std::string> unmatched() const;

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct Pattern {
        std::string given;
        std::string normalized;
        std::string key;          // literal_lookup_key of `normalized`, for a pattern without wildcards
        bool matched = false;
        size_t next_alike = kNone;  // the next literal pattern of the same key
    };

    bool literal_pattern_at(std::string_view key);
    bool literal_exclusion_at(std::string_view key) const;
    // Calls `found` with the key of the whole name and of each folder it lies in, shortest last.
    template <typename Found>
    static bool any_level(std::string_view key, Found found);

    std::vector<Pattern> patterns_;
    // A list of thousands of plain names (a mod's files) must cost a look-up per entry, not a
    // comparison per name and entry: patterns without wildcards are found by their key, the
    // others matched one by one.
    std::unordered_map<std::string_view, size_t> literal_patterns_;  // key -> first such pattern
    std::vector<size_t> wildcard_patterns_;
    std::vector<std::string> exclusion_keys_;                      // of the literal exclusions
    std::unordered_map<std::string_view, bool> literal_exclusions_;  // keys into exclusion_keys_
    std::vector<std::string> wildcard_exclusions_;
    std::string normalized_;  // reused for every name
    std::string key_;
};

}  // namespace vondrel
