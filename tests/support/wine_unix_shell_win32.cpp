// Shell commands on the Unix side of Wine, started through Wine and waited for through a file.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "scratch_folder.h"
#include "wine_unix_shell.h"

namespace testing_support {

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);

// Wine's own export that names the Unix file behind a Windows path; nullptr elsewhere.
UnixFileName wine_unix_file_name()
{
    // The double cast goes through void* to turn GetProcAddress's result into the export's type. A
    // missing export gives nullptr, and under_wine tests exactly that.
    return reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

}  // namespace

bool under_wine() { return wine_unix_file_name() != nullptr; }

std::string unix_path(const std::filesystem::path& path)
{
    UnixFileName convert = wine_unix_file_name();
    char* name = convert != nullptr ? convert(path.wstring().c_str()) : nullptr;
    if (name == nullptr)
        return {};
    std::string text = name;
    // The name is copied into text before HeapFree releases it from the process heap.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

std::string utf8_path(const std::filesystem::path& path)
{
    std::wstring wide = path.wstring();
    // An empty path returns early. Otherwise the first call measures the UTF-8 length and the
    // second fills a string of that size.
    if (wide.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool run_unix_shell(const std::string& command, std::string& why)
{
    ScratchFolder work;
    std::string script_path = unix_path(work / "script.sh");
    std::string status_path = unix_path(work / "status");
    // unix_path is empty outside Wine, which ends the run before any script is written.
    if (script_path.empty() || status_path.empty()) {
        why = "not under Wine";
        return false;
    }
    {
        std::ofstream script(work / "script.sh", std::ios::binary);
        // The script sets a fixed PATH, runs the command, writes $? to status.part and then
        // renames it to status. The rename means the waiting loop never reads a half-written
        // status.
        script << "PATH=/usr/bin:/bin\n"
               << command << "\necho $? > " << shell_quoted(status_path + ".part") << "\nmv "
               << shell_quoted(status_path + ".part") << " " << shell_quoted(status_path) << "\n";
    }
    // Wine names Unix files in UTF-8, whatever the code page.
    std::u8string script_name(script_path.begin(), script_path.end());
    // The script's Unix path is UTF-8, so read as char8_t it becomes the right wide text whatever
    // the active code page.
    std::wstring line = L"sh \"" + std::filesystem::path(script_name).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        why = "cannot start /bin/sh through Wine";
        return false;
    }
    // Nothing inherits handles and nothing waits on these, so both are closed at once and the
    // status file tells when the shell is done.
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);
    // Polls every 5 ms for up to 60 seconds. A timeout fails with the command named in why.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(work / "status")) {
        if (std::chrono::steady_clock::now() > deadline) {
            why = "the Unix shell did not finish: " + command;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream status(work / "status");
    // code stays -1 when the file holds no number, which counts as a failure.
    int code = -1;
    status >> code;
    if (code != 0)
        why = "the Unix shell ended with status " + std::to_string(code) + ": " + command;
    return code == 0;
}

}  // namespace testing_support
