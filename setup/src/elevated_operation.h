// The one operation a copy of the tool is started for with administrator rights: how the window
// names it on that copy's command line, and how the copy runs it without a window of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform_services.h"

namespace vondset {

// What an elevated copy is asked to do, and the window (as a number) its message box belongs to;
// 0 when there is none.
struct ElevatedRequest {
    Operation operation;
    uintptr_t owner = 0;
};

// The copy's parameters: the operation's name and the owner window.
std::wstring elevated_parameters(const ElevatedRequest& request);

// The request in `arguments` (the command line after the program's name), or none: then the
// program opens its window as always.
std::optional<ElevatedRequest> elevated_request(const std::vector<std::wstring>& arguments);

// Runs the operation as the window's button would, the unpacker's path taken from the tool's own
// folder, and reports it in the one message box. The exit status: 0 when it succeeded, 1 otherwise.
int run_elevated_request(Operation operation, PlatformServices& platform);

}  // namespace vondset
