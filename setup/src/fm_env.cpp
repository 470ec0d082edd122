// The load sequence and the two button operations of the setup window.
#include "fm_env.h"

#include "folder_path.h"
#include "mod_version.h"
#include "shell_association.h"
#include "vondset_texts.h"

namespace vondset {
namespace {

std::wstring unpacker_file_name()
{
    // The file name is the base name followed by the extension, with no folder.
    return std::wstring(kUnpackerBaseName) + std::wstring(kUnpackerExtension);
}

}  // namespace

std::wstring unpacker_path_in(const std::wstring& folder)
{
    return join_folder_and_name<wchar_t>(folder, unpacker_file_name());
}

fmEnv::fmEnv(PlatformServices& platform, VersionInfoFunctions& version_functions, LabelCaption& lbInfo)
    : platform_(platform), version_functions_(version_functions), lbInfo_(lbInfo)
{
}

void fmEnv::Form_Load()
{
    const std::wstring unpacker = unpacker_file_name();
    // The bare file name is checked, so the unpacker is looked for in the working directory rather
    // than the tool's folder.
    if (!platform_.file_exists(unpacker)) {
        platform_.message_box(std::wstring(kUnpackerMissingBefore) + std::wstring(kUnpackerBaseName) +
                              std::wstring(kUnpackerMissingAfter));
        // Returning after end_program stops the path, version and registry steps from running
        // without an unpacker.
        platform_.end_program();
        return;
    }

    strExePath_ = unpacker_path_in(platform_.own_folder());

    // The name is plain ASCII, so it reads the same in every code page.
    const std::string bare_name(unpacker.begin(), unpacker.end());
    const FileVersionRecord record = GetFileVersionRecord(bare_name, version_functions_, platform_);
    // The version is appended to whatever caption the label already shows.
    lbInfo_.set_caption(lbInfo_.caption() + record.FileVersion);

    // Without elevation, the clicks only start an elevated copy. With elevation, they dereference
    // objShell_, which exists only after Form_Load.
    objShell_ = platform_.create_registry_service();
}

void fmEnv::cmdReg_Click()
{
    // Without elevation nothing runs here: the click only asks for an elevated copy. The failure
    // message is shown only when that copy cannot be started.
    if (!platform_.is_elevated()) {
        if (!platform_.run_elevated(Operation::register_association))
            platform_.message_box(kRegisterFailed);
        return;
    }
    register_association(*objShell_, platform_, strExePath_);
}

void fmEnv::cmdUnreg_Click()
{
    if (!platform_.is_elevated()) {
        if (!platform_.run_elevated(Operation::unregister_association))
            platform_.message_box(kUnregisterFailed);
        return;
    }
    unregister_association(*objShell_, platform_);
}

}  // namespace vondset
