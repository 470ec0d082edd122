// The registry service from the Win32 registry API, in place of the script host's shell object.
#pragma once

#include "platform_services.h"

namespace vondset {

// Knows the root "HKCR" (or "HKEY_CLASSES_ROOT"); writes REG_SZ values only.
class Win32RegistryService : public RegistryService {
public:
    void RegWrite(std::wstring_view name, std::wstring_view value, std::wstring_view type) override;
    void RegDelete(std::wstring_view name) override;
};

}  // namespace vondset
