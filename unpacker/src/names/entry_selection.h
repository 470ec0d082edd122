// Which entries a command takes: those matching any of the patterns given (every entry when
// none is), minus those matching an exclusion. Remembers which patterns took something, so that
// one that matched nothing can be reported.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Whether every entry is taken, whatever its name: no pattern and no exclusion was given.
    bool takes_every_entry() const
    {
        return patterns_.empty() && exclusion_keys_.empty() && wildcard_exclusions_.empty();
    }
    // The patterns, as given, that no entry matched.
    std::vector<std::string> unmatched() const;

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct Pattern {
        std::string given;
        // The normalized pattern when it holds a wildcard; otherwise its literal_lookup_key.
        std::string text;
        bool wildcard = false;
        bool matched = false;
        size_t next_alike = kNone;  // the next literal pattern of the same key
    };

    // Bit N set: some literal pattern (or exclusion) has N separators, so a name's folder of N
    // separators is worth a look-up (bit 63: 63 or more). A list of files at one depth then
    // costs one look-up per entry.
    using Depths = uint64_t;
    static Depths depth_of(std::string_view key);

    bool literal_pattern_at(std::string_view key);
    bool literal_exclusion_at(std::string_view key) const;
    // Calls `found` with the key of the whole name and of each folder it lies in, of the depths
    // in `depths`, longest first.
    template <typename Found>
    static bool any_level(std::string_view key, Depths depths, Found found);

    std::vector<Pattern> patterns_;
    // A list of thousands of plain names (a mod's files) must cost a look-up per entry, not a
    // comparison per name and entry: patterns without wildcards are found by their key, the
    // others matched one by one.
    std::unordered_map<std::string_view, size_t> literal_patterns_;  // key -> first such pattern
    Depths pattern_depths_ = 0;
    Depths exclusion_depths_ = 0;
    std::vector<size_t> wildcard_patterns_;
    std::vector<std::string> exclusion_keys_;                      // of the literal exclusions
    std::unordered_map<std::string_view, bool> literal_exclusions_;  // keys into exclusion_keys_
    std::vector<std::string> wildcard_exclusions_;
    std::string normalized_;  // reused for every name
    std::string key_;
};

}  // namespace vondrel
