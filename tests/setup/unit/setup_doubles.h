// Stand-ins for the setup tool's platform services that keep a log of every call made to them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mod_version.h"
#include "platform_services.h"
#include "version_info_functions.h"

namespace vondset_test {

using namespace vondset;

// Every call to any double, in order, as text.
using CallLog = std::vector<std::wstring>;

inline std::wstring widened(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// A registry of keys (name with its trailing backslash → default value, if set). The call with
// index `fail_at` raises an error instead of changing anything.
class RegistryDouble : public RegistryService {
public:
    explicit RegistryDouble(CallLog& log) : log_(log) {}

    void RegWrite(std::wstring_view name, std::wstring_view value, std::wstring_view type) override
    {
        log_.push_back(L"RegWrite " + std::wstring(name) + L" = " + std::wstring(value) + L" (" +
                       std::wstring(type) + L")");
        fail_if_due();
        // Missing keys on the path are created, without values.
        for (size_t end = name.find(L'\\', name.find(L'\\') + 1); end != std::wstring_view::npos;
             end = name.find(L'\\', end + 1))
            keys.try_emplace(std::wstring(name.substr(0, end + 1)));
        keys[std::wstring(name)] = std::wstring(value);
    }

    void RegDelete(std::wstring_view name) override
    {
        log_.push_back(L"RegDelete " + std::wstring(name));
        fail_if_due();
        auto key = keys.find(std::wstring(name));
        if (key == keys.end())
            throw RegistryError("no such key");
        auto next = std::next(key);
        if (next != keys.end() && next->first.starts_with(key->first))
            throw RegistryError("the key has subkeys");
        keys.erase(key);
    }

    std::optional<int> fail_at;
    std::map<std::wstring, std::optional<std::wstring>> keys;

private:
    void fail_if_due()
    {
        const int index = calls_++;
        if (fail_at == index)
            throw RegistryError("access denied");
    }

    CallLog& log_;
    int calls_ = 0;
};

// Hands out the test's registry double as the service the window creates.
class RegistryHandle : public RegistryService {
public:
    explicit RegistryHandle(RegistryService& registry) : registry_(registry) {}
    void RegWrite(std::wstring_view name, std::wstring_view value, std::wstring_view type) override
    {
        registry_.RegWrite(name, value, type);
    }
    void RegDelete(std::wstring_view name) override { registry_.RegDelete(name); }

private:
    RegistryService& registry_;
};

class PlatformDouble : public PlatformServices {
public:
    PlatformDouble(CallLog& log, RegistryService& registry) : log_(log), registry_(registry) {}

    void message_box(std::wstring_view text) override
    {
        log_.push_back(L"message_box " + std::wstring(text));
        message_boxes.emplace_back(text);
    }
    void end_program() override { log_.push_back(L"end_program"); }
    std::wstring own_folder() override
    {
        log_.push_back(L"own_folder");
        return folder;
    }
    bool file_exists(std::wstring_view bare_name) override
    {
        log_.push_back(L"file_exists " + std::wstring(bare_name));
        return files_in_working_directory.contains(std::wstring(bare_name));
    }
    std::unique_ptr<RegistryService> create_registry_service() override
    {
        log_.push_back(L"create_registry_service");
        return std::make_unique<RegistryHandle>(registry_);
    }

    // A question without effects, so not logged.
    bool is_elevated() override { return elevated; }
    bool run_elevated(Operation operation) override
    {
        log_.push_back(operation == Operation::register_association ? L"run_elevated register"
                                                                    : L"run_elevated unregister");
        return elevated_copy_starts;
    }

    std::wstring folder = L"C:\\Tools";
    std::set<std::wstring> files_in_working_directory;
    std::vector<std::wstring> message_boxes;
    bool elevated = true;
    bool elevated_copy_starts = true;  // false: the user declines the prompt

private:
    CallLog& log_;
    RegistryService& registry_;
};

// The fields of a VS_FIXEDFILEINFO block, by name.
struct FixedInfo {
    uint32_t signature = 0xFEEF04BD;
    uint32_t struc_version = 0x00010000;
    uint32_t file_ms = 0;
    uint32_t file_ls = 0;
    uint32_t product_ms = 0;
    uint32_t product_ls = 0;
    uint32_t flags_mask = 0x3F;
    uint32_t flags = 0;
    uint32_t os = 0x40004;
    uint32_t type = 1;
    uint32_t subtype = 0;
    uint32_t date_ms = 0;
    uint32_t date_ls = 0;
};

// The block's 52 bytes, each field little-endian in its place.
inline std::vector<uint8_t> fixed_info_bytes(const FixedInfo& info)
{
    std::vector<uint8_t> bytes;
    for (uint32_t field : {info.signature, info.struc_version, info.file_ms, info.file_ls, info.product_ms,
                           info.product_ls, info.flags_mask, info.flags, info.os, info.type, info.subtype,
                           info.date_ms, info.date_ls}) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(field >> shift));
    }
    return bytes;
}

// A file whose version resource holds the root block at `kRootAt`, after other resource bytes.
// An empty resource stands for a file without version information.
class VersionFileDouble : public VersionInfoFunctions {
public:
    static constexpr size_t kRootAt = 40;

    explicit VersionFileDouble(CallLog& log) : log_(log) {}

    void holds(const FixedInfo& info)
    {
        resource.assign(kRootAt, 0xA5);
        const std::vector<uint8_t> block = fixed_info_bytes(info);
        resource.insert(resource.end(), block.begin(), block.end());
        resource.resize(resource.size() + 100, 0x5A);
        root_length = block.size();
    }

    uint32_t GetFileVersionInfoSizeA(const std::string& name) override
    {
        log_.push_back(L"GetFileVersionInfoSizeA " + widened(name));
        return static_cast<uint32_t>(resource.size());
    }
    void GetFileVersionInfoA(const std::string& name, std::vector<uint8_t>& buffer) override
    {
        log_.push_back(L"GetFileVersionInfoA " + widened(name) + L" into " + std::to_wstring(buffer.size()) +
                       L" bytes");
        std::copy_n(resource.begin(), std::min(buffer.size(), resource.size()), buffer.begin());
    }
    std::span<const uint8_t> VerQueryValueA(const std::vector<uint8_t>& buffer, const std::string& sub_block) override
    {
        log_.push_back(L"VerQueryValueA " + widened(sub_block));
        if (sub_block != "\\" || buffer.size() < kRootAt + root_length)
            return {};
        return {buffer.data() + kRootAt, root_length};
    }

    std::vector<uint8_t> resource;
    size_t root_length = 0;

private:
    CallLog& log_;
};

}  // namespace vondset_test
