#include "program_types.h"

#include <windows.h>

#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <cwctype>

namespace vondview {

namespace {

// Types that run code when opened, whatever the system's own list says (Wine's is empty).
constexpr std::array<const wchar_t*, 37> kProgramTypes = {
    L"exe", L"com", L"bat", L"cmd", L"lnk", L"pif", L"scr",    L"cpl",     L"msi",  L"msp",
    L"mst", L"vbs", L"vbe", L"js",  L"jse", L"wsf", L"wsh",    L"ws",      L"wsc",  L"ps1",
    L"psm1", L"hta", L"jar", L"reg", L"url", L"inf", L"msc",   L"scf",     L"sct",  L"chm",
    L"gadget", L"application", L"appref-ms", L"library-ms", L"settingcontent-ms", L"diagcab", L"appx"};

}  // namespace

bool runs_as_program(const std::wstring& file_name)
{
    // The system drops trailing dots and spaces, so "x.exe. " opens as "x.exe".
    std::wstring name = file_name;
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos)
        return false;
    std::wstring type = name.substr(dot + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](wchar_t c) { return std::towlower(c); });
    if (std::find_if(kProgramTypes.begin(), kProgramTypes.end(), [&](const wchar_t* each) { return type == each; }) !=
        kProgramTypes.end())
        return true;
    return AssocIsDangerous((L"." + type).c_str()) != FALSE;
}

}  // namespace vondview
