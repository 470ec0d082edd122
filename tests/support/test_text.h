// Small text helpers that many test files use.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The lines of `text`, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// PREFIX NUMBER SUFFIX ("f12", "small\3.txt"), built by appending: GCC 12's overlap warning
// misreads "text" + std::to_string(...).
template <typename Number>
std::string numbered(std::string_view prefix, Number number, std::string_view suffix = {})
{
    std::string text(prefix);
    text.append(std::to_string(number)).append(suffix);
    return text;
}

}  // namespace testing_support
