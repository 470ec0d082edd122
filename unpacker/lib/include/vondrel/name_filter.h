// Entries picked by name as the command line picks them: wildcard patterns ('*' within a level,
// '?' one character, '**' across levels, ASCII letters in either case, a plain name taking the
// folder it names whole), minus exclusions.
//
// Threads: a NameFilter is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel::api {

class NameFilter {
public:
    // `patterns` and `exclusions` in the text entry names are in (entry_name_from_argument); every
    // name is selected when both are empty.
    NameFilter(const std::vector<std::string>& patterns, const std::vector<std::string>& exclusions);
    ~NameFilter();
    NameFilter(const NameFilter&) = delete;
    NameFilter& operator=(const NameFilter&) = delete;

    // Whether the entry named `name` (Entry::name) is selected.
    bool selects(std::string_view name);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vondrel::api
