// Planted links on Windows. Under Wine a Unix symbolic link is what a user of the host would plant,
// and only the Unix side makes one: a shell is started through Wine (which runs Unix programs but
// gives no handle to wait on), and it reports its status in a file of its own when it is done.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "planted_link.h"
#include "scratch_folder.h"

namespace testing_support {

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);

// Wine's own export that names the Unix file behind a Windows path; nullptr elsewhere.
UnixFileName wine_unix_file_name()
{
    return reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::string unix_path(UnixFileName convert, const std::filesystem::path& path)
{
    char* name = convert(path.wstring().c_str());
    if (name == nullptr)
        return {};
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Single-quoted for the shell.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `command` in the Unix shell and waits for it; false with `why` unless it ended with status 0.
bool run_unix_shell(UnixFileName convert, const std::string& command, std::string& why)
{
    ScratchFolder work;
    std::string status_file = unix_path(convert, work / "status");
    {
        std::ofstream script(work / "script.sh", std::ios::binary);
        script << command << "\necho $? > " << quoted(status_file + ".part") << "\nmv " << quoted(status_file + ".part")
               << " " << quoted(status_file) << "\n";
    }
    std::wstring line = L"sh \"" + std::filesystem::path(unix_path(convert, work / "script.sh")).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        why = "cannot start /bin/sh through Wine";
        return false;
    }
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(work / "status")) {
        if (std::chrono::steady_clock::now() > deadline) {
            why = "the Unix shell did not finish: " + command;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream status(work / "status");
    int code = -1;
    status >> code;
    if (code != 0)
        why = "the Unix shell ended with status " + std::to_string(code) + ": " + command;
    return code == 0;
}

}  // namespace

bool plant_link(const std::filesystem::path& at, const std::string& target, LinkTo kind, std::string& why)
{
    if (UnixFileName convert = wine_unix_file_name())
        return run_unix_shell(convert, "ln -s -- " + quoted(target) + " " + quoted(unix_path(convert, at)), why);
    std::wstring windows_target = std::filesystem::path(target).make_preferred().wstring();
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (kind == LinkTo::folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (CreateSymbolicLinkW(at.wstring().c_str(), windows_target.c_str(), flags))
        return true;
    why = "CreateSymbolicLinkW failed with error " + std::to_string(GetLastError()) +
          " (links need developer mode or the right to create them)";
    return false;
}

void remove_planted(const std::filesystem::path& at)
{
    if (UnixFileName convert = wine_unix_file_name()) {
        std::string ignored;
        run_unix_shell(convert, "rm -f -- " + quoted(unix_path(convert, at)), ignored);
        return;
    }
    // A link to a folder goes as a folder, any other as a file; neither removes what it points to.
    if (!RemoveDirectoryW(at.wstring().c_str()))
        DeleteFileW(at.wstring().c_str());
}

}  // namespace testing_support
