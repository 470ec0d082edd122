// The code pages View > Code page offers for the stored names, besides the bytes as stored.
#pragma once

namespace vondview {

struct OfferedCodePage {
    const wchar_t* label;
    const char* number;  // as OpenSettings::code_page takes it
};

inline constexpr OfferedCodePage kOfferedCodePages[] = {
    {L"936 (GBK)", "936"},         {L"950 (Big5)", "950"},         {L"932 (Shift_JIS)", "932"},
    {L"949 (Korean)", "949"},      {L"1252 (Western)", "1252"},    {L"1251 (Cyrillic)", "1251"},
    {L"65001 (UTF-8)", "65001"}};

}  // namespace vondview
