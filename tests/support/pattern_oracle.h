// A second reading of the pattern rules, written as plainly as docs/using.md states them and with
// nothing shared with the matcher, so that the two can be compared on any pattern and name: the
// unit tests do so over generated cases, the pattern fuzzer over whatever it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pattern_oracle {

inline bool is_separator(char c) { return c == '/' || c == '\\'; }

inline char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The levels of a name or pattern: `/` and `\` both separate them; empty and "." levels count
// for nothing.
inline std::vector<std::string> levels_of(std::string_view text)
{
    std::vector<std::string> levels;
    std::string level;
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !is_separator(text[at])) {
            level += text[at];
            continue;
        }
        if (!level.empty() && level != ".")
            levels.push_back(level);
        level.clear();
    }
    return levels;
}

// Tries one pattern text against one name text; `*` takes any run without a separator, a run
// of two or more stars any run at all, `?` one character (a byte and the UTF-8 continuation
// bytes after it) other than a separator, and every other byte itself, ASCII letters in either
// case. Outcomes are remembered per position pair, so that many stars stay cheap.
class TextMatch {
public:
    TextMatch(std::string_view pattern, std::string_view text)
        : pattern_(pattern), text_(text), known_((pattern.size() + 1) * (text.size() + 1), unknown)
    {
    }

    bool matches() { return from(0, 0); }

private:
    enum : uint8_t { unknown, yes, no };

    bool from(size_t p, size_t t)
    {
        uint8_t& known = known_[p * (text_.size() + 1) + t];
        if (known == unknown)
            known = decide(p, t) ? yes : no;
        return known == yes;
    }

    bool decide(size_t p, size_t t)
    {
        if (p == pattern_.size())
            return t == text_.size();
        char c = pattern_[p];
        if (c == '*') {
            size_t after = p;
            while (after < pattern_.size() && pattern_[after] == '*')
                ++after;
            bool crosses_levels = after - p >= 2;
            // Take no byte, or one more byte and stay on the same stars.
            if (from(after, t))
                return true;
            return t < text_.size() && (crosses_levels || text_[t] != '/') && from(p, t + 1);
        }
        if (t == text_.size())
            return false;
        if (c == '?') {
            if (text_[t] == '/')
                return false;
            size_t end = t + 1;
            while (end < text_.size() && is_continuation_byte(text_[end]))
                ++end;
            return from(p + 1, end);
        }
        return folded(c) == folded(text_[t]) && from(p + 1, t + 1);
    }

    std::string_view pattern_;
    std::string_view text_;
    std::vector<uint8_t> known_;
};

inline bool same_level(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

inline bool has_wildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

// Whether the pattern level `pattern` holds "**" without being it: such a run crosses levels, so
// the level may cover several levels of the name.
inline bool crosses_levels(std::string_view pattern) { return pattern != "**" && pattern.find("**") != pattern.npos; }

// Matches pattern levels against name levels, each pair of positions decided once.
class LevelMatch {
public:
    LevelMatch(const std::vector<std::string>& pattern, const std::vector<std::string>& name)
        : pattern_(pattern), name_(name), known_((pattern.size() + 1) * (name.size() + 1), unknown)
    {
    }

    bool matches() { return from(0, 0); }

private:
    enum : uint8_t { unknown, yes, no };

    bool from(size_t p, size_t n)
    {
        uint8_t& known = known_[p * (name_.size() + 1) + n];
        if (known == unknown)
            known = decide(p, n) ? yes : no;
        return known == yes;
    }

    bool decide(size_t p, size_t n)
    {
        if (p == pattern_.size())
            return n == name_.size();
        const std::string& level = pattern_[p];
        // A level that is exactly "**" stands for zero or more whole levels.
        if (level == "**") {
            for (size_t next = n; next <= name_.size(); ++next)
                if (from(p + 1, next))
                    return true;
            return false;
        }
        // A level with "**" inside covers one or more whole levels of the name.
        if (crosses_levels(level)) {
            std::string covered;
            for (size_t next = n + 1; next <= name_.size(); ++next) {
                if (next > n + 1)
                    covered += '/';
                covered += name_[next - 1];
                if (TextMatch(level, covered).matches() && from(p + 1, next))
                    return true;
            }
            return false;
        }
        return n < name_.size() && TextMatch(level, name_[n]).matches() && from(p + 1, n + 1);
    }

    const std::vector<std::string>& pattern_;
    const std::vector<std::string>& name_;
    std::vector<uint8_t> known_;
};

// Whether `pattern` selects the entry stored as `name`, both as typed or stored (either
// separator, any empty or "." levels). A pattern without wildcards names a file or a folder and
// takes everything under it; a pattern with no level at all names nothing.
inline bool selects(std::string_view pattern, std::string_view name)
{
    std::vector<std::string> pattern_levels = levels_of(pattern);
    std::vector<std::string> name_levels = levels_of(name);
    if (pattern_levels.empty())
        return false;
    if (!has_wildcard(pattern)) {
        if (pattern_levels.size() > name_levels.size())
            return false;
        for (size_t i = 0; i < pattern_levels.size(); ++i)
            if (!same_level(pattern_levels[i], name_levels[i]))
                return false;
        return true;
    }
    return LevelMatch(pattern_levels, name_levels).matches();
}

// Names and patterns drawn from a small alphabet, so that generated patterns often come close to
// generated names: a few letters in both cases, a dot, a two-byte UTF-8 letter, both separators,
// empty and "." levels, and in patterns "*", "**" (as a level and inside one) and "?".
class CaseGenerator {
public:
    explicit CaseGenerator(uint32_t seed) : random_(seed) {}

    // A name of at least one level. One of none (such as "." or "\\") names no file and is
    // refused as unsafe once selected; for it the matcher lets "*" take the empty text, where the
    // plain rules have no level for "*" to take, so such names are left out of the comparison.
    std::string name()
    {
        std::string name;
        while (levels_of(name).empty())
            name = draw_name();
        return name;
    }

    // A pattern, often one made from `name` by putting wildcards in place of some of its parts.
    std::string pattern(const std::string& name)
    {
        if (below(3) == 0)
            return fresh_pattern();
        std::vector<std::string> levels = levels_of(name);
        std::string pattern;
        for (size_t i = 0; i < levels.size(); ++i) {
            if (!pattern.empty())
                pattern += separator();
            switch (below(8)) {
            case 0:
                pattern += "**";
                break;
            case 1:
                pattern += "**";
                pattern += separator();
                pattern += with_wildcards(levels[i]);
                break;
            case 2:
                // A level dropped: only a "**" around can make up for it.
                break;
            default:
                pattern += with_wildcards(levels[i]);
                break;
            }
        }
        if (below(6) == 0)
            pattern += std::string(1, separator()) + "**";
        return pattern.empty() ? fresh_pattern() : pattern;
    }

private:
    std::string draw_name()
    {
        std::string name;
        size_t levels = 1 + below(4);
        for (size_t i = 0; i < levels; ++i) {
            if (i != 0)
                name += separator();
            if (below(12) == 0)
                name += std::string(".") + separator();  // a "." level
            if (i != 0 && below(12) == 0)
                name += separator();  // an empty level
            size_t length = 1 + below(4);
            for (size_t j = 0; j < length; ++j)
                name += name_piece();
        }
        return name;
    }

    // The engine's output is the same with every standard library; the distributions' is not.
    size_t below(size_t bound) { return static_cast<size_t>(random_() % bound); }

    static bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    char separator() { return below(2) == 0 ? '/' : '\\'; }

    std::string name_piece()
    {
        static const char* const kPieces[] = {"a", "b", "A", "B", "x", ".", "\xC3\xA9"};
        return kPieces[below(sizeof kPieces / sizeof kPieces[0])];
    }

    std::string with_wildcards(const std::string& level)
    {
        std::string changed;
        for (size_t at = 0; at < level.size();) {
            size_t length = (static_cast<unsigned char>(level[at]) & 0x80) != 0 ? 2 : 1;
            switch (below(10)) {
            case 0:
                changed += '?';
                break;
            case 1:
                changed += '*';
                break;
            case 2:
                changed += "**";
                break;
            case 3:
                changed += level.substr(at, length);
                changed += '*';
                break;
            case 4:
                changed += level.substr(at, length);
                if (is_ascii_letter(changed.back()))
                    changed.back() = static_cast<char>(changed.back() ^ 0x20);  // the other case
                break;
            default:
                changed += level.substr(at, length);
                break;
            }
            at += length;
        }
        return changed;
    }

    std::string fresh_pattern()
    {
        static const char* const kPieces[] = {"*", "**", "?", "a", "B", ".", "x", "/", "\\", "\xC3\xA9", "**/", "/**"};
        std::string pattern;
        size_t length = 1 + below(6);
        for (size_t i = 0; i < length; ++i)
            pattern += kPieces[below(sizeof kPieces / sizeof kPieces[0])];
        return pattern;
    }

    std::mt19937 random_;
};

}  // namespace pattern_oracle
