// Which entries a command takes: those matching any of the patterns given (every entry when
// none is), minus those matching an exclusion. Remembers which patterns took something, so that
// one that matched nothing can be reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vondrel {

class EntrySelection {
public:
    EntrySelection(const std::vector<std::string>& patterns, const std::vector<std::string>& exclusions);

    // Whether the entry named `name` is taken.
    bool selects(std::string_view name);
    // Whether every entry is taken, whatever its name: no pattern and no exclusion was given.
    bool takes_every_entry() const { return patterns_.empty() && exclusions_.empty(); }
    // The patterns, as given, that no entry matched.
    std::vector<std::string> unmatched() const;

private:
    struct Pattern {
        std::string given;
        std::string normalized;
        bool matched = false;
    };
    std::vector<Pattern> patterns_;
    std::vector<std::string> exclusions_;
};

}  // namespace vondrel
