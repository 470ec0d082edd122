// What --codepage takes: up to five digits as a number, or a known name in any case.
#include <gtest/gtest.h>

#include <string_view>

#include "names/name_code_page.h"

namespace vondrel {
namespace {

struct CodePageCase {
    std::string_view given;
    unsigned number;  // 0: names no code page
};

TEST(CodePageNumber, TakesDigitsAsANumberAndNamesInAnyCase)
{
    const CodePageCase cases[] = {
        {"936", 936},         {"65001", 65001},   {"00936", 936},      {"0", 0},
        {"99999", 99999},     {"123456", 0},      {"93a", 0},          {"-936", 0},
        {"+936", 0},          {" 936", 0},        {"", 0},             {"GBK", 936},
        {"gbk", 936},         {"Shift_JIS", 932}, {"utf-8", 65001},    {"Windows-1252", 1252},
        {"BIG5 ", 0},         {"GBKX", 0},
    };
    for (const CodePageCase& c : cases)
        EXPECT_EQ(code_page_number(c.given), c.number) << '"' << c.given << '"';
}

}  // namespace
}  // namespace vondrel
