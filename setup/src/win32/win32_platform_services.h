// The window system's services for the setup tool, from the Win32 API.
#pragma once

#include <windows.h>

#include "platform_services.h"

namespace vondset {

class Win32PlatformServices : public PlatformServices {
public:
    // Message boxes shown after this belong to `owner`, which they keep disabled while open.
    void set_owner(HWND owner) { owner_ = owner; }

    void message_box(std::wstring_view text) override;
    void end_program() override;
    std::wstring own_folder() override;
    bool file_exists(std::wstring_view bare_name) override;
    std::unique_ptr<RegistryService> create_registry_service() override;
    bool is_elevated() override;
    bool run_elevated(Operation operation) override;

private:
    HWND owner_ = nullptr;
};

}  // namespace vondset
