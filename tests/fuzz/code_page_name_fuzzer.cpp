// Fuzz target over the conversion of names from a package's code page: the first byte picks the
// code page, the rest is a name as stored. What converts must be UTF-8 without NUL bytes, and a
// converted name the checks accept must stay inside the output folder.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "names/name_code_page.h"
#include "names/name_pattern.h"

namespace {

using fuzzing::require;
using namespace vondrel;

constexpr const char* kCodePages[] = {"936", "932", "949", "950", "1252", "1251", "874", "65001"};
constexpr size_t kCodePageCount = sizeof kCodePages / sizeof kCodePages[0];

std::unique_ptr<NameCodePage>* code_pages = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    code_pages = new std::unique_ptr<NameCodePage>[kCodePageCount];
    for (size_t i = 0; i < kCodePageCount; ++i) {
        std::string why;
        code_pages[i] = NameCodePage::open(kCodePages[i], why);
        require(code_pages[i] != nullptr, "the code page opens:", kCodePages[i]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const NameCodePage& code_page = *code_pages[data[0] % kCodePageCount];
    std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
    name = name.substr(0, name.find('\0'));

    std::string converted;
    if (!code_page.to_utf8(name, converted))
        return 0;
    require(converted.find('\0') == std::string::npos, "a converted name holds no NUL");
    std::string checked;
    require(NameCodePage::host_name_to_utf8(converted, checked) && checked == converted,
            "a converted name is UTF-8");
    if (code_page.number() == 65001)
        require(converted == name, "UTF-8 converts to itself");
    fuzzing::require_name_stays_inside("fuzz", converted);
    std::string normalized = normalized_name(converted);
    if (!normalized.empty() && !has_wildcard(normalized))
        require(pattern_selects(normalized, normalized), "a converted name can be selected by itself");
    return 0;
}
