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

class fmEnv {
public:
    fmEnv(PlatformServices& platform, VersionInfoFunctions& version_functions, LabelCaption& lbInfo);

    // Runs before the window is first shown: checks for the unpacker in the working directory
    // (ending the program without it), works out strExePath, shows the unpacker's version and
    // obtains the registry service.
    void Form_Load();
    void cmdReg_Click();
    void cmdUnreg_Click();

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
