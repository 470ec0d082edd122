// The system's dialogs: the common file dialogs, the folder picker, task dialogs and message boxes.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

#include "prompts.h"
#include "viewer_texts.h"
#include "vondview_resource_ids.h"

namespace vondview {
namespace {

// "Name|*.x|Other|*.*|" from the string table, with the bars made the NULs the dialog wants.
std::wstring file_types(UINT id)
{
    std::wstring types = text(id);
    for (wchar_t& c : types)
        if (c == L'|')
            c = L'\0';
    // For "Name|*.x|" the loop gives Name, NUL, *.x, NUL; the appended NUL and the string's own
    // terminator then end the list with the double NUL the dialog looks for.
    types += L'\0';
    return types;
}

// A menu item's text as a dialog's title: without its mnemonic ("(&F)" or "&"), its key and "...".
std::wstring menu_item_as_title(std::wstring item)
{
    // Traced: "Folder(&F)...\tCtrl+O" loses its key to "Folder(&F)...", its mnemonic to
    // "Folder...", then its dots to "Folder"; without a tab, substr keeps the whole text.
    item = item.substr(0, item.find(L'\t'));
    // With no ")" after "(&", find gives npos and the count is so large that erase removes
    // everything from "(&" to the end.
    if (const size_t mnemonic = item.find(L"(&"); mnemonic != std::wstring::npos)
        item.erase(mnemonic, item.find(L')', mnemonic) - mnemonic + 1);
    item.erase(std::remove(item.begin(), item.end(), L'&'), item.end());
    while (!item.empty() && item.back() == L'.')
        item.pop_back();
    return item;
}

bool pick_folder(HWND owner, const std::wstring& title, std::wstring& folder)
{
    IFileOpenDialog* dialog = nullptr;
    bool picked = false;
    // The older browser below runs only when the newer dialog cannot be created; once the newer
    // one is shown, a cancel there simply returns false.
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
        DWORD options = 0;
        dialog->GetOptions(&options);
        // The dialog's own options are kept; the two flags add folder picking and limit results to
        // file-system items, so SIGDN_FILESYSPATH can give a path.
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
        dialog->SetTitle(title.c_str());
        IShellItem* item = nullptr;
        PWSTR path = nullptr;
        if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&item)) &&
            SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            folder = path;
            picked = true;
        }
        // These releases cover every way out of the condition above, including a cancelled Show
        // that left path and item null.
        CoTaskMemFree(path);
        if (item != nullptr)
            item->Release();
        dialog->Release();
        return picked;
    }
    // Without the newer dialog: the older folder browser.
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&browse);
    if (list == nullptr)
        return false;
    // SHGetPathFromIDListW takes a buffer of MAX_PATH characters.
    wchar_t path[MAX_PATH];
    picked = SHGetPathFromIDListW(list, path) != FALSE;
    CoTaskMemFree(list);
    if (picked)
        folder = path;
    return picked;
}

class DialogPrompts : public Prompts {
public:
    bool choose_package(HWND owner, std::wstring& path) override
    {
        std::vector<std::wstring> files;
        if (!open_dialog(owner, IDS_OPEN_TYPES, false, files))
            return false;
        path = files.front();
        return true;
    }

    bool choose_output_folder(HWND owner, std::wstring& folder) override
    {
        return pick_folder(owner, text(IDS_PICK_FOLDER), folder);
    }

    bool choose_files(HWND owner, bool several, std::vector<std::wstring>& files) override
    {
        return open_dialog(owner, IDS_ADD_TYPES, several, files);
    }

    bool choose_source_folder(HWND owner, std::wstring& folder) override
    {
        return pick_folder(owner, menu_item_as_title(text(IDS_MENU_ADD_FOLDER)), folder);
    }

    ExistingFileAnswer ask_existing_file(HWND owner, const std::wstring& path) override
    {
        // The texts live in locals because config and buttons keep only pointers into them until
        // TaskDialogIndirect returns.
        const std::wstring replace = text(IDS_REPLACE);
        const std::wstring skip = text(IDS_SKIP);
        const std::wstring title = text(IDS_EXISTS_TITLE);
        const std::wstring question = text(IDS_EXISTS_TEXT, {path});
        const std::wstring for_all = text(IDS_FOR_ALL);
        const TASKDIALOG_BUTTON buttons[] = {{IDYES, replace.c_str()}, {IDNO, skip.c_str()}};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = owner;
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.pszMainInstruction = question.c_str();
        config.cButtons = 2;
        config.pButtons = buttons;
        config.pszVerificationText = for_all.c_str();
        int pressed = IDCANCEL;
        BOOL checked = FALSE;
        ExistingFileAnswer answer;
        // If the dialog cannot be shown, the answer stays as ExistingFileAnswer constructs it.
        if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, &checked)))
            return answer;
        answer.for_all = checked != FALSE;
        // The Cancel button, Escape and closing the dialog (allowed by
        // TDF_ALLOW_DIALOG_CANCELLATION) all report IDCANCEL and become cancel; the check box is
        // reported for any choice.
        answer.choice = pressed == IDYES  ? ExistingFileChoice::replace
                        : pressed == IDNO ? ExistingFileChoice::skip
                                          : ExistingFileChoice::cancel;
        return answer;
    }

    bool confirm(HWND owner, const std::wstring& question) override
    {
        return MessageBoxW(owner, question.c_str(), text(IDS_APP_TITLE).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    }

    void tell(HWND owner, const std::wstring& message, bool is_error) override
    {
        MessageBoxW(owner, message.c_str(), text(IDS_APP_TITLE).c_str(),
                    MB_OK | (is_error ? MB_ICONERROR : MB_ICONINFORMATION));
    }

    void open_with_system(HWND owner, const std::wstring& path) override
    {
        // With no verb the file's default action runs; the result is not checked, so a file
        // nothing can open gives no message here.
        ShellExecuteW(owner, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

private:
    static bool open_dialog(HWND owner, UINT types_id, bool several, std::vector<std::wstring>& files)
    {
        const std::wstring types = file_types(types_id);
        // Room for many names at once; a selection too long for it makes GetOpenFileNameW fail,
        // which returns false just as a cancel does.
        std::wstring buffer(32768, L'\0');
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = types.c_str();
        dialog.lpstrFile = buffer.data();
        dialog.nMaxFile = static_cast<DWORD>(buffer.size());
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | (several ? OFN_ALLOWMULTISELECT : 0);
        if (!GetOpenFileNameW(&dialog))
            return false;
        // One file: its path. Several: the folder, then each name, each ended by a NUL.
        const wchar_t* at = buffer.c_str();
        std::wstring first = at;
        at += first.size() + 1;
        files.clear();
        // Traced: one file gives "C:\d\a.txt", NUL, NUL, so the second string is empty; two give
        // "C:\d", NUL, "a.txt", NUL, "b.txt", NUL, NUL, which makes C:\d\a.txt and C:\d\b.txt.
        if (*at == L'\0') {
            files.push_back(first);
            return true;
        }
        while (*at != L'\0') {
            std::wstring name = at;
            files.push_back(first + L"\\" + name);
            at += name.size() + 1;
        }
        return true;
    }
};

}  // namespace

// The caller owns the returned prompts; DialogPrompts has no fields, so it holds nothing between
// calls.
std::unique_ptr<Prompts> make_dialog_prompts() { return std::make_unique<DialogPrompts>(); }

}  // namespace vondview
