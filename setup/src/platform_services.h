// The operations of the window system and the registry that the setup tool rests on.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vondset {

// The two operations of the window's buttons.
enum class Operation { register_association, unregister_association };

// Raised by the registry service when a write or a removal fails.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes and removes keys the way the script host's shell object does. Names are a root
// abbreviation ("HKCR"), a backslash, the key path and a trailing backslash, which makes the
// name denote the key itself (for RegWrite: its default value).
class RegistryService {
public:
    virtual ~RegistryService() = default;
    // Creates the key and any missing keys on its path and sets the value; throws RegistryError.
    virtual void RegWrite(std::wstring_view name, std::wstring_view value, std::wstring_view type) = 0;
    // Removes the key; throws RegistryError.
    virtual void RegDelete(std::wstring_view name) = 0;
};

// The window system's services outside the window itself.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    // A modal box with `text`, an OK button only, no icon and the application's title.
    virtual void message_box(std::wstring_view text) = 0;
    // Stops the program at once; a stand-in that returns makes its caller return too.
    virtual void end_program() = 0;
    // The folder that holds the running program's file, with or without a trailing backslash.
    virtual std::wstring own_folder() = 0;
    // Whether an ordinary file (no folder, hidden or system entry) named `bare_name` lies in
    // the working directory.
    virtual bool file_exists(std::wstring_view bare_name) = 0;
    virtual std::unique_ptr<RegistryService> create_registry_service() = 0;
    // Whether this process runs with the administrator rights that writing under
    // HKEY_CLASSES_ROOT needs (on Windows with UAC, even an administrator's double-click does not).
    virtual bool is_elevated() = 0;
    // Starts this program again with administrator rights, the system asking the user, to run
    // `operation` alone and show its message box. False when it did not start, also when the user
    // declined.
    virtual bool run_elevated(Operation operation) = 0;
};

}  // namespace vondset
