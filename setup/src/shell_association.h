// The right-click command for .pkg files: its registry entries, written and removed again.
#pragma once

#include <string>

#include "platform_services.h"

namespace vondset {

// The verb's command line: the quoted unpacker path, -d and the quoted placeholder %1.
std::wstring build_shell_command(const std::wstring& strExePath);

// Writes the four entries in order and reports the outcome in one message box; a failed
// write skips the rest and leaves what was already written. True when every write was done.
bool register_association(RegistryService& objShell, PlatformServices& platform, const std::wstring& strExePath);

// Removes the verb's two keys, the deeper first, and reports the outcome in one message box.
// True when both were removed.
bool unregister_association(RegistryService& objShell, PlatformServices& platform);

}  // namespace vondset
