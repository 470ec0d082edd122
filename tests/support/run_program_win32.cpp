// run_program on Windows: CreateProcessW with the standard streams sent to files.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "built_files.h"
#include "run_program.h"
#include "scratch_folder.h"

namespace testing_support {

namespace {

std::wstring wide(const std::string& text)
{
    if (text.empty())
        return {};
    // The first call measures the wide length in the active code page, and the second fills a
    // string of exactly that size. An empty text returns early, so no zero-length conversion is
    // ever asked for.
    int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& argument)
{
    line += L'"';
    // Backslashes are counted, not copied, because their number depends on what follows. Before a
    // quote they are doubled and one more escapes the quote, so a\" becomes a\\\". Before any
    // other letter they stay as they are.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE open_inheritable(const std::filesystem::path& file, DWORD access, DWORD disposition)
{
    // bInheritHandle is TRUE, so a child started with inheritance on receives this handle.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + file.string());
    return handle;
}

}  // namespace

std::string in_code_page(const char* utf8)
{
    std::string text(utf8);
    if (text.empty())
        return {};
    // The text is converted from UTF-8 to UTF-16 and then to the active code page. Each step
    // measures first, then fills. WideCharToMultiByte sets lost when some letter has no form in
    // that page.
    int wide_size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide_text(static_cast<size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide_text.data(), wide_size);
    int size = WideCharToMultiByte(CP_ACP, 0, wide_text.data(), wide_size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, 0, wide_text.data(), wide_size, out.data(), size, nullptr, &lost);
    // A narrow path cannot name the file then: said plainly, rather than as a program not found.
    if (lost)
        throw std::runtime_error(text + ": the path has letters outside code page " + std::to_string(GetACP()) +
                                 ", which the tests that run in it cannot name");
    return out;
}

ProgramRun run_program(const std::filesystem::path& program, const std::string& program_name,
                       const std::vector<std::string>& arguments, const std::filesystem::path& working_directory,
                       Streams streams)
{
    // Narrow arguments are read as text in the active code page.
    std::vector<std::wstring> wide_arguments;
    for (const std::string& argument : arguments)
        wide_arguments.push_back(wide(argument));
    return run_program_wide(program, program_name, wide_arguments, working_directory, streams);
}

ProgramRun run_program_wide(const std::filesystem::path& program, const std::string& program_name,
                            const std::vector<std::wstring>& arguments,
                            const std::filesystem::path& working_directory, Streams streams)
{
    // The capture files sit in a scratch folder of their own, outside the working directory. The
    // folder goes with its files when this function returns.
    ScratchFolder capture;
    HANDLE out = open_inheritable(capture / "out", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = streams == Streams::merged ? out : open_inheritable(capture / "err", GENERIC_WRITE, CREATE_ALWAYS);
    // Standard input is the NUL device, so a program that reads input sees its end at once instead
    // of waiting.
    HANDLE in = open_inheritable("NUL", GENERIC_READ, OPEN_EXISTING);

    std::wstring line;
    // argv[0] is quoted like any other argument, and each later argument follows one space.
    append_quoted(line, wide(program_name));
    for (const std::wstring& argument : arguments) {
        line += L' ';
        append_quoted(line, argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // STARTF_USESTDHANDLES makes the child use these three handles. The TRUE passed for
    // inheritance below is what lets it receive them.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Wine has been seen to refuse a start now and then while many other programs start and end beside it
    // (one run in some thousands); the program is started again a few times before the test is failed,
    // as starting is not what any test checks.
    DWORD start_error = 0;
    BOOL started = FALSE;
    // Up to five tries. The waits before the second to fifth are 200, 400, 600 and 800 ms, two
    // seconds in all. start_error keeps the code of the last failure.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(200 * attempt);
        started = CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 working_directory.wstring().c_str(), &startup, &process);
        if (!started)
            start_error = GetLastError();
    }
    // The parent's copies are closed whether or not the start succeeded, leaving the child as the
    // only holder of the files. In merged mode out and err are one handle, closed once.
    CloseHandle(out);
    if (err != out)
        CloseHandle(err);
    CloseHandle(in);
    if (!started)
        throw std::runtime_error("cannot start " + program.string() + " (error " + std::to_string(start_error) + ")");
    // Waits without a time limit. The exit code is taken as given, with no 128-plus-signal form.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    ProgramRun run;
    run.exit_status = static_cast<int>(exit_code);
    pkgwriter::Bytes out_bytes = read_file(capture / "out");
    pkgwriter::Bytes err_bytes = streams == Streams::merged ? pkgwriter::Bytes{} : read_file(capture / "err");
    // The C runtime writes text-mode line ends; the tests compare with plain "\n".
    for (const auto& [bytes, text] : {std::pair{&out_bytes, &run.out}, std::pair{&err_bytes, &run.err}}) {
        text->assign(bytes->begin(), bytes->end());
        // Each \r\n loses its \r, so "a\r\nb\r\n" becomes "a\nb\n". The next search starts at the
        // \n now at `at`, and a lone \r is kept.
        for (size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
            text->erase(at, 1);
    }
    return run;
}

}  // namespace testing_support
