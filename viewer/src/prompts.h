// What the window asks the user or tells them, behind one interface: the program uses the
// system's dialogs, the tests answer from a script.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace vondview {

enum class ExistingFileChoice { replace, skip, cancel };

struct ExistingFileAnswer {
    ExistingFileChoice choice = ExistingFileChoice::cancel;
    bool for_all = false;  // the same for every further existing file of this extraction
};

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual bool choose_package(HWND owner, std::wstring& path) = 0;
    // The folder extraction writes to.
    virtual bool choose_output_folder(HWND owner, std::wstring& folder) = 0;
    // Files to add (several) or to replace an entry with (one).
    virtual bool choose_files(HWND owner, bool several, std::vector<std::wstring>& files) = 0;
    virtual bool choose_source_folder(HWND owner, std::wstring& folder) = 0;
    virtual ExistingFileAnswer ask_existing_file(HWND owner, const std::wstring& path) = 0;
    virtual bool confirm(HWND owner, const std::wstring& question) = 0;
    virtual void tell(HWND owner, const std::wstring& message, bool is_error) = 0;
    // Opens a file with the program the system gives its type.
    virtual void open_with_system(HWND owner, const std::wstring& path) = 0;
};

std::unique_ptr<Prompts> make_dialog_prompts();

}  // namespace vondview
