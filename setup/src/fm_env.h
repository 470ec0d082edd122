// fmEnv: the setup window's variables and its load and click handlers, free of any window system.
#pragma once

#include <memory>
#include <string>

#include "platform_services.h"
#include "version_info_functions.h"

namespace vondset {

// The label whose caption the load sequence extends.
class LabelCaption {
public:
    virtual ~LabelCaption() = default;
    virtual std::wstring caption() const = 0;
    virtual void set_caption(const std::wstring& text) = 0;
};

// The unpacker's absolute path for a tool in `folder`: the folder, a backslash, "Vondrel.exe".
std::wstring unpacker_path_in(const std::wstring& folder);

class fmEnv {
public:
    fmEnv(PlatformServices& platform, VersionInfoFunctions& version_functions, LabelCaption& lbInfo);

    // Runs before the window is first shown: checks for the unpacker in the working directory
    // (ending the program without it), works out strExePath, shows the unpacker's version and
    // obtains the registry service.
    void Form_Load();
    // Without administrator rights a click hands its operation to an elevated copy of the tool,
    // which shows the message box; when that copy does not start (the user declined), the
    // operation's failure message is shown here.
    void cmdReg_Click();
    void cmdUnreg_Click();

    // Whether a click needs the elevated copy, which the window marks on both buttons.
    bool needs_elevation() { return !platform_.is_elevated(); }

    // The unpacker's absolute path: the tool's own folder, a backslash, "Vondrel.exe".
    const std::wstring& strExePath() const { return strExePath_; }

private:
    PlatformServices& platform_;
    VersionInfoFunctions& version_functions_;
    LabelCaption& lbInfo_;
    std::wstring strExePath_;
    std::unique_ptr<RegistryService> objShell_;
};

}  // namespace vondset
