// RegWrite and RegDelete on the Win32 registry API, each failure raised as a RegistryError.
#include "win32_registry_service.h"

#include <windows.h>

#include <string>

#include "registry_name.h"
#include "vondset_texts.h"

namespace vondset {
namespace {

// An open key, closed when it goes out of scope.
class OpenKey {
public:
    OpenKey() = default;
    // Closes the handle only when an open or create call filled it in; an OpenKey whose handle was
    // never set closes nothing.
    ~OpenKey()
    {
        if (key_ != nullptr)
            RegCloseKey(key_);
    }
    // Copying is deleted so that no two OpenKey objects ever hold, and later close, the same
    // handle.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    // Hands the registry call the address to write its new handle into. Use it once per object,
    // because a second handle written here would replace the first without closing it.
    HKEY* receive() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Builds "<operation> <name>: <what>" as narrow text and throws it as a RegistryError. Each
// character of the name at 0x80 or above becomes '?', so a name holding U+00E9 shows '?' in that
// place. The operation text is copied character by character, so it is expected to be ASCII, as
// every caller here passes.
[[noreturn]] void fail(std::wstring_view operation, std::wstring_view name, std::string_view what)
{
    std::string message(operation.begin(), operation.end());
    message += ' ';
    for (wchar_t c : name)
        message += c < 0x80 ? static_cast<char>(c) : '?';
    message += ": ";
    message += what;
    throw RegistryError(message);
}

// Reports a failed registry call by its numeric status alone; a status of 5, for example, gives
// "system error 5".
[[noreturn]] void fail(std::wstring_view operation, std::wstring_view name, LONG status)
{
    fail(operation, name, "system error " + std::to_string(status));
}

// Splits the name into root, key path and value name, and accepts only the classes root under
// either of its two spellings. root is written only on success, since every failure throws before
// reaching it.
RegistryName split_or_fail(std::wstring_view operation, std::wstring_view name, HKEY& root)
{
    std::optional<RegistryName> parts = split_registry_name(name);
    if (!parts)
        fail(operation, name, "not a key below a root");
    if (parts->root != L"HKCR" && parts->root != L"HKEY_CLASSES_ROOT")
        fail(operation, name, "unknown root");
    root = HKEY_CLASSES_ROOT;
    return *std::move(parts);
}

}  // namespace

void Win32RegistryService::RegWrite(std::wstring_view name, std::wstring_view value, std::wstring_view type)
{
    HKEY root = nullptr;
    const RegistryName parts = split_or_fail(L"RegWrite", name, root);
    // The name is checked before the type, so a bad name is reported even when the type is also
    // wrong.
    if (type != kStringType)
        fail(L"RegWrite", name, "only REG_SZ values are written");

    OpenKey key;
    // Opens the key, or creates it and any missing keys above it, asking only for the right to set
    // values.
    LONG status = RegCreateKeyExW(root, parts.key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, key.receive(), nullptr);
    if (status != ERROR_SUCCESS)
        fail(L"RegWrite", name, status);

    const std::wstring text(value);
    // REG_SZ data is measured in bytes, including the NUL. A 5-character value takes (5 + 1) * 2 =
    // 12 bytes.
    const DWORD byte_count = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with its NUL
    // An empty value name passes nullptr, which writes the key's default value.
    status = RegSetValueExW(key.get(), parts.value_name.empty() ? nullptr : parts.value_name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()), byte_count);
    if (status != ERROR_SUCCESS)
        fail(L"RegWrite", name, status);
}

void Win32RegistryService::RegDelete(std::wstring_view name)
{
    HKEY root = nullptr;
    const RegistryName parts = split_or_fail(L"RegDelete", name, root);

    // A name with no value part deletes the key itself; any other name opens the key and removes
    // only that value.
    if (parts.value_name.empty()) {
        // A key that still has subkeys is refused, which is why unregister removes the deeper key first.
        const LONG status = RegDeleteKeyW(root, parts.key_path.c_str());
        if (status != ERROR_SUCCESS)
            fail(L"RegDelete", name, status);
        return;
    }
    OpenKey key;
    // An absent key fails here, so deleting a value under a missing key raises a RegistryError
    // rather than doing nothing.
    LONG status = RegOpenKeyExW(root, parts.key_path.c_str(), 0, KEY_SET_VALUE, key.receive());
    if (status != ERROR_SUCCESS)
        fail(L"RegDelete", name, status);
    status = RegDeleteValueW(key.get(), parts.value_name.c_str());
    if (status != ERROR_SUCCESS)
        fail(L"RegDelete", name, status);
}

}  // namespace vondset
