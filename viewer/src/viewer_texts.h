// The window's texts from the string table, in the user's interface language (Simplified Chinese
// or English), with %1, %2 and %3 filled in.
#pragma once

#include <windows.h>

#include <string>
#include <initializer_list>

namespace vondview {

// The language whose string table texts come from: Simplified Chinese when the user's interface
// language is Chinese, else English. Tests may choose one.
LANGID text_language();
void choose_text_language(LANGID language);

std::wstring text(UINT id);
// The text with %1, %2, %3 replaced by `fills` in order.
std::wstring text(UINT id, std::initializer_list<std::wstring> fills);

}  // namespace vondview
