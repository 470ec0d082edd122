// Pattern matching as one pass over the name per pattern element: the set of name positions a
// pattern prefix can reach is carried forward, so no input makes the matcher backtrack.
#include "names/name_pattern.h"

#include <algorithm>
#include <vector>

#include "host/host_names.h"
#include "names/ascii_case.h"

namespace vondrel {

namespace {

enum class Element {
    literal,
    any_in_level,
    any_across_levels,
    any_levels_then_separator,  // a leading or inner "**/" level
    separator_then_any_levels,  // a last "/**" level
    one_character,
};

struct Token {
    Element element;
    char literal;
};

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::vector<Token> tokens_of(std::string_view pattern)
{
    std::vector<Token> tokens;
    for (size_t at = 0; at < pattern.size(); ++at) {
        char c = pattern[at];
        if (c == '*' && at + 1 < pattern.size() && pattern[at + 1] == '*') {
            // A level that is "**" and nothing else stands for any number of whole levels, none
            // included, so the separator on one side of it is optional too.
            bool level_start = at == 0 || pattern[at - 1] == '/';
            if (level_start && at + 2 < pattern.size() && pattern[at + 2] == '/') {
                tokens.push_back({Element::any_levels_then_separator, 0});
                // The next level starts after the separator, wildcard or not.
                at += 2;
                continue;
            }
            if (level_start && at + 2 == pattern.size()) {
                // "**/" levels right before this one add nothing to it.
                while (!tokens.empty() && tokens.back().element == Element::any_levels_then_separator)
                    tokens.pop_back();
                // What is left ends with the separator before this level, or is nothing.
                if (tokens.empty())
                    tokens.push_back({Element::any_across_levels, 0});
                else
                    tokens.back() = {Element::separator_then_any_levels, 0};
                break;
            }
            tokens.push_back({Element::any_across_levels, 0});
            ++at;
            // Further stars add nothing to a run that crosses levels already.
            while (at + 1 < pattern.size() && pattern[at + 1] == '*')
                ++at;
        } else if (c == '*') {
            tokens.push_back({Element::any_in_level, 0});
        } else if (c == '?') {
            tokens.push_back({Element::one_character, 0});
        } else {
            tokens.push_back({Element::literal, ascii_lower(c)});
        }
    }
    return tokens;
}

}  // namespace

std::string normalized_name(std::string_view name)
{
    std::string normalized;
    normalized.reserve(name.size());
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = next_name_separator(name, start);
        std::string_view level = name.substr(start, end - start);
        if (!level.empty() && level != ".") {
            if (!normalized.empty())
                normalized += '/';
            normalized += level;
        }
        start = end + 1;
    }
    return normalized;
}

bool has_wildcard(std::string_view pattern)
{
    return pattern.find_first_of("*?") != std::string_view::npos;
}

std::string literal_lookup_key(std::string_view normalized)
{
    std::string key(normalized);
    for (char& c : key)
        c = ascii_lower(c);
    return key;
}

std::string same_name_key(std::string_view name) { return literal_lookup_key(normalized_name(name)); }

bool pattern_selects(std::string_view pattern, std::string_view name)
{
    if (!has_wildcard(pattern))
        return equal_ignoring_ascii_case(pattern, name) ||
               (name.size() > pattern.size() && name[pattern.size()] == '/' &&
                equal_ignoring_ascii_case(pattern, name.substr(0, pattern.size())));

    // reach[j]: the pattern's elements so far can cover exactly the first j bytes of the name.
    size_t n = name.size();
    std::vector<char> reach(n + 1, 0);
    std::vector<char> next(n + 1, 0);
    reach[0] = 1;
    for (const Token& token : tokens_of(pattern)) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (token.element) {
        case Element::literal:
            for (size_t j = 0; j < n; ++j)
                if (reach[j] && ascii_lower(name[j]) == token.literal)
                    next[j + 1] = 1;
            break;
        case Element::any_in_level:
            for (size_t j = 0; j <= n; ++j)
                next[j] = reach[j] || (j > 0 && next[j - 1] && name[j - 1] != '/');
            break;
        case Element::any_across_levels:
            for (size_t j = 0; j <= n; ++j)
                next[j] = reach[j] || (j > 0 && next[j - 1]);
            break;
        case Element::any_levels_then_separator: {
            // Nothing at all, or any run that ends with a separator.
            bool reached_before = false;
            for (size_t j = 0; j <= n; ++j) {
                next[j] = reach[j] || (j > 0 && reached_before && name[j - 1] == '/');
                reached_before = reached_before || reach[j];
            }
            break;
        }
        case Element::separator_then_any_levels: {
            // Nothing at all, or any run that starts with a separator.
            bool separator_passed = false;
            for (size_t j = 0; j <= n; ++j) {
                next[j] = reach[j] || separator_passed;
                separator_passed = separator_passed || (j < n && reach[j] && name[j] == '/');
            }
            break;
        }
        case Element::one_character:
            for (size_t j = 0; j < n; ++j) {
                if (!reach[j] || name[j] == '/')
                    continue;
                size_t end = j + 1;
                while (end < n && is_continuation_byte(name[end]))
                    ++end;
                next[end] = 1;
            }
            break;
        }
        reach.swap(next);
        for (char reached : reach)
            any = any || reached;
        if (!any)
            return false;
    }
    return reach[n] != 0;
}

}  // namespace vondrel
