// Naming an operation on the command line of an elevated copy of the tool, and running it there.
#include "elevated_operation.h"

#include <charconv>

#include "fm_env.h"
#include "shell_association.h"

namespace vondset {
namespace {

constexpr std::wstring_view kRegisterArgument = L"/register";
constexpr std::wstring_view kUnregisterArgument = L"/unregister";

// A window handle written in decimal; 0 for anything else.
uintptr_t window_number(std::wstring_view text)
{
    std::string digits;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return 0;
        digits.push_back(static_cast<char>(c));
    }
    uintptr_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

}  // namespace

std::wstring elevated_parameters(const ElevatedRequest& request)
{
    // Any operation other than register_association is named as unregister. For example,
    // registering with owner 1234 gives L"/register 1234".
    std::wstring parameters(request.operation == Operation::register_association ? kRegisterArgument
                                                                                  : kUnregisterArgument);
    parameters += L' ';
    parameters += std::to_wstring(request.owner);
    return parameters;
}

std::optional<ElevatedRequest> elevated_request(const std::vector<std::wstring>& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    ElevatedRequest request{};
    // The name must match exactly, including case. Anything else means the program was not started
    // as an elevated copy.
    if (arguments[0] == kRegisterArgument)
        request.operation = Operation::register_association;
    else if (arguments[0] == kUnregisterArgument)
        request.operation = Operation::unregister_association;
    else
        return std::nullopt;
    // A missing or malformed owner leaves 0, so the request still runs with no owner window.
    if (arguments.size() >= 2)
        request.owner = window_number(arguments[1]);
    return request;
}

int run_elevated_request(Operation operation, PlatformServices& platform)
{
    // The copy obtains its own registry service and does not depend on Form_Load having run.
    const std::unique_ptr<RegistryService> registry = platform.create_registry_service();
    const bool done = operation == Operation::register_association
                          ? register_association(*registry, platform, unpacker_path_in(platform.own_folder()))
                          : unregister_association(*registry, platform);
    return done ? 0 : 1;
}

}  // namespace vondset
