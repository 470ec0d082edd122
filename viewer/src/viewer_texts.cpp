// Texts read from the string table of one language, chosen once, so that a window never mixes two.
#include "viewer_texts.h"

namespace vondview {
namespace {

// 0 means not chosen yet: text_language picks the user's language on its first call, and
// choose_text_language may set it before or after that.
LANGID chosen_language = 0;

LANGID language_of_user()
{
    const LANGID user = GetUserDefaultUILanguage();
    // Any Chinese interface, whatever its sublanguage, gets the Simplified Chinese table; every
    // other language gets English.
    if (PRIMARYLANGID(user) == LANG_CHINESE)
        return MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// A string table resource holds 16 texts, each its length then its characters.
std::wstring text_in(UINT id, LANGID language)
{
    HMODULE module = GetModuleHandleW(nullptr);
    // Texts are stored in blocks of 16, and block id/16+1 holds id: id 35 is in block 3 as its
    // fourth text, reached by skipping three.
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (found == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* at = static_cast<const WCHAR*>(LockResource(loaded));
    const DWORD size = SizeofResource(module, found) / sizeof(WCHAR);
    if (at == nullptr)
        return {};
    const WCHAR* end = at + size;
    for (UINT index = 0; index < id % 16 && at < end; ++index)
        at += 1 + *at;
    // A position or length running past the block's end gives an empty text, as does a missing
    // block.
    if (at >= end || at + 1 + *at > end)
        return {};
    return std::wstring(at + 1, *at);
}

}  // namespace

LANGID text_language()
{
    if (chosen_language == 0)
        chosen_language = language_of_user();
    return chosen_language;
}

void choose_text_language(LANGID language) { chosen_language = language; }

std::wstring text(UINT id)
{
    std::wstring found = text_in(id, text_language());
    // An empty or missing text in the chosen language falls back to the English table.
    if (found.empty())
        found = text_in(id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    return found;
}

std::wstring text(UINT id, std::initializer_list<std::wstring> fills)
{
    const std::wstring pattern = text(id);
    std::wstring out;
    for (size_t at = 0; at < pattern.size(); ++at) {
        const wchar_t c = pattern[at];
        // %1 to %9 take the fills in order; a number with no fill is dropped, and a % not followed
        // by 1 to 9 stays as it is.
        if (c == L'%' && at + 1 < pattern.size() && pattern[at + 1] >= L'1' && pattern[at + 1] <= L'9') {
            const size_t index = static_cast<size_t>(pattern[at + 1] - L'1');
            if (index < fills.size())
                out += *(fills.begin() + index);
            ++at;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vondview
