// Name conversion on Windows: through UTF-16 with the system's own code page tables, so that a
// package gives the same names whatever the system code page is.
#include <windows.h>

#include "platform/win32/host_argument_text.h"
#include "platform/win32/host_text.h"
#include "names/name_code_page.h"

namespace vondrel {

struct NameCodePage::Converter {
    UINT code_page;
    mutable std::wstring wide;  // reused for every name
};

NameCodePage::Converter* NameCodePage::open_converter(unsigned number)
{
    if (number != CP_UTF8 && !IsValidCodePage(number))
        return nullptr;
    // Code pages such as 65000 (UTF-7) and the ISO-2022 ones take no MB_ERR_INVALID_CHARS, so
    // every name would fail to convert: they cannot serve.
    wchar_t probe[4];
    if (MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, "a", 1, probe, 4) <= 0)
        return nullptr;
    return new Converter{number, {}};
}

void NameCodePage::close_converter(Converter* converter) { delete converter; }

bool NameCodePage::to_utf8(std::string_view name, std::string& out) const
{
    out.clear();
    if (name.empty())
        return true;
    int size = static_cast<int>(name.size());
    int wide_size = MultiByteToWideChar(converter_->code_page, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
    if (wide_size <= 0)
        return false;
    std::wstring& wide = converter_->wide;
    wide.resize(static_cast<size_t>(wide_size));
    if (MultiByteToWideChar(converter_->code_page, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(),
                            wide_size) != wide_size)
        return false;
    // Some code pages turn a byte into U+0000 (20127 takes 0x80 so), which would end the name
    // early wherever it reaches the file system: such a name is no text.
    if (wide.find(L'\0') != std::wstring::npos)
        return false;
    int utf8_size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    if (utf8_size <= 0)
        return false;
    out.resize(static_cast<size_t>(utf8_size));
    return WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), utf8_size, nullptr, nullptr) ==
           utf8_size;
}

bool NameCodePage::from_utf8(std::string_view name, std::string& out) const
{
    out.clear();
    if (name.empty())
        return true;
    std::wstring& wide = converter_->wide;
    int size = static_cast<int>(name.size());
    int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
    if (wide_size <= 0)
        return false;
    wide.resize(static_cast<size_t>(wide_size));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), wide_size) != wide_size)
        return false;
    // A character the code page lacks must not become a look-alike or a question mark: that
    // would store another name than the file's.
    UINT code_page = converter_->code_page;
    bool utf8 = code_page == CP_UTF8;
    BOOL defaulted = FALSE;
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int narrow_size = WideCharToMultiByte(code_page, flags, wide.data(), wide_size, nullptr, 0, nullptr,
                                          utf8 ? nullptr : &defaulted);
    if (narrow_size <= 0 || defaulted)
        return false;
    out.resize(static_cast<size_t>(narrow_size));
    return WideCharToMultiByte(code_page, flags, wide.data(), wide_size, out.data(), narrow_size, nullptr,
                               utf8 ? nullptr : &defaulted) == narrow_size &&
           !defaulted;
}

namespace {

bool to_utf8_from(UINT code_page, std::string_view text, std::string& out)
{
    std::wstring wide;
    out.clear();
    if (!append_wide(wide, text, code_page))
        return false;
    if (wide.empty())
        return true;
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
    if (size <= 0)
        return false;
    out.resize(static_cast<size_t>(size));
    return WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                               nullptr) == size;
}

}  // namespace

bool NameCodePage::host_name_to_utf8(std::string_view name, std::string& out)
{
    return to_utf8_from(entry_name_code_page(), name, out);
}

bool NameCodePage::argument_to_utf8(std::string_view argument, std::string& out)
{
    return to_utf8_from(argument_code_page(), argument, out);
}

}  // namespace vondrel
