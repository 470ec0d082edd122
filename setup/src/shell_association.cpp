// Registers and removes the shell verb that starts the unpacker on a .pkg file.
#include "shell_association.h"

#include <exception>

#include "vondset_texts.h"

namespace vondset {

std::wstring build_shell_command(const std::wstring& strExePath)
{
    return L"\"" + strExePath + L"\" -d \"%1\"";
}

bool register_association(RegistryService& objShell, PlatformServices& platform, const std::wstring& strExePath)
{
    try {
        objShell.RegWrite(kExtensionKey, kPackageClass, kStringType);
        objShell.RegWrite(kClassKey, kClassDescription, kStringType);
        objShell.RegWrite(kVerbKey, kVerbMenuText, kStringType);
        objShell.RegWrite(kCommandKey, build_shell_command(strExePath), kStringType);
    } catch (const std::exception&) {  // the one error handler of the operation
        platform.message_box(kRegisterFailed);
        return false;
    }
    platform.message_box(kRegisterSucceeded);
    return true;
}

bool unregister_association(RegistryService& objShell, PlatformServices& platform)
{
    try {
        objShell.RegDelete(kCommandKey);
        objShell.RegDelete(kVerbKey);
    } catch (const std::exception&) {  // the one error handler of the operation
        platform.message_box(kUnregisterFailed);
        return false;
    }
    platform.message_box(kUnregisterSucceeded);
    return true;
}

}  // namespace vondset
