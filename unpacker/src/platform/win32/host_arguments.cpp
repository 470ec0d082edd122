// Arguments on Windows, from the wide command line, so that a package named in a script that the
// system code page lacks (Chinese on a Western system, Cyrillic or an emoji) still opens.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "host/host_arguments.h"
#include "platform/win32/host_argument_text.h"
#include "platform/win32/host_text.h"

namespace vondrel {

namespace {

UINT arguments_in = CP_ACP;

// `text` in `code_page`; false when the code page cannot express all of it.
bool narrow(const std::wstring& text, UINT code_page, std::string& out)
{
    const bool exact = code_page != CP_UTF8;
    BOOL lost = FALSE;
    const int size = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(code_page, exact ? WC_NO_BEST_FIT_CHARS : 0, text.data(), size, nullptr,
                                           0, nullptr, exact ? &lost : nullptr);
    out.assign(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    WideCharToMultiByte(code_page, exact ? WC_NO_BEST_FIT_CHARS : 0, text.data(), size, out.data(), needed, nullptr,
                        nullptr);
    return (needed > 0 || size == 0) && !lost;
}

// A name from the arguments, wide.
bool widen_argument(const char* path, std::wstring& wide)
{
    wide.clear();
    return append_wide(wide, path, arguments_in) && !wide.empty();
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

unsigned argument_code_page() { return arguments_in; }

char** host_arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        // Not the command line the C runtime split: keep its reading.
        LocalFree(wide);
        return argv;
    }
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.assign(static_cast<size_t>(count), std::string());
    UINT code_page = CP_ACP;
    for (int i = 0; i < count; ++i)
        if (!narrow(wide[i], CP_ACP, texts[static_cast<size_t>(i)]))
            code_page = CP_UTF8;
    if (code_page == CP_UTF8)
        for (int i = 0; i < count; ++i)
            narrow(wide[i], CP_UTF8, texts[static_cast<size_t>(i)]);
    LocalFree(wide);
    arguments_in = code_page;
    pointers.clear();
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers.data();
}

void take_host_arguments_as_utf8() { arguments_in = CP_UTF8; }

bool names_ordinary_file(const char* path)
{
    std::wstring wide;
    if (!widen_argument(path, wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// The folder the program started in, kept before the first change of folder.
const std::wstring& starting_folder()
{
    static const std::wstring folder = [] {
        const DWORD needed = GetCurrentDirectoryW(0, nullptr);
        std::wstring path(needed, L'\0');
        const DWORD length = needed > 0 ? GetCurrentDirectoryW(needed, path.data()) : 0;
        path.resize(length > 0 && length < needed ? length : 0);
        return path;
    }();
    return folder;
}

}  // namespace

bool return_to_starting_folder()
{
    const std::wstring& folder = starting_folder();
    return !folder.empty() && SetCurrentDirectoryW(folder.c_str());
}

char* enter_folder_of(char* path)
{
    starting_folder();
    std::wstring wide;
    if (!widen_argument(path, wide))
        return nullptr;
    size_t name_at = wide.size();
    while (name_at > 0 && !is_separator(wide[name_at - 1]))
        --name_at;
    if (name_at == 0)
        return path;
    // "C:\pack.pkg" lies in the drive's root folder, which "C:" alone would not name.
    std::wstring folder = wide.substr(0, name_at);
    if (folder.size() > 1 && !(folder.size() == 3 && folder[1] == L':'))
        folder.pop_back();
    if (!SetCurrentDirectoryW(folder.c_str()))
        return nullptr;
    // The same position in the argument's own text: after its last separator byte. No trail byte
    // of a double-byte code page is taken for one, as the name check does.
    char* name = path;
    for (char* at = path; *at != '\0'; ++at) {
        if (arguments_in != CP_UTF8 && at[1] != '\0' && IsDBCSLeadByteEx(arguments_in, static_cast<BYTE>(*at))) {
            ++at;
            continue;
        }
        if (*at == '\\' || *at == '/')
            name = at + 1;
    }
    return name;
}

}  // namespace vondrel
