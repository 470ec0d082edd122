// Code page names and numbers, shared by the hosts' converters.
#include "names/name_code_page.h"

#include <charconv>

#include "names/ascii_case.h"

namespace vondrel {

namespace {

// One spelling of a code page and its number; several spellings share a number, so the table is
// searched by name only.
struct CodePageName {
    unsigned number;
    const char* name;
};

// The names people use for the code pages that game packages are written in.
constexpr CodePageName kCodePageNames[] = {
    {936, "GBK"},         {936, "CP936"},       {936, "GB2312"},      {932, "SHIFT_JIS"},   {932, "SHIFT-JIS"},
    {932, "SJIS"},        {932, "CP932"},       {949, "CP949"},       {949, "UHC"},         {949, "EUC-KR"},
    {950, "BIG5"},        {950, "CP950"},       {874, "CP874"},       {437, "CP437"},       {850, "CP850"},
    {866, "CP866"},       {1250, "CP1250"},     {1251, "CP1251"},     {1252, "CP1252"},     {1253, "CP1253"},
    {1254, "CP1254"},     {1255, "CP1255"},     {1256, "CP1256"},     {1257, "CP1257"},     {1258, "CP1258"},
    {1250, "WINDOWS-1250"}, {1251, "WINDOWS-1251"}, {1252, "WINDOWS-1252"}, {1253, "WINDOWS-1253"},
    {1254, "WINDOWS-1254"}, {1255, "WINDOWS-1255"}, {1256, "WINDOWS-1256"}, {1257, "WINDOWS-1257"},
    {1258, "WINDOWS-1258"}, {65001, "UTF-8"},     {65001, "UTF8"},
};

}  // namespace

unsigned code_page_number(std::string_view given)
{
    // Only an all-digit text of one to five characters is read as a number, e.g. "65001" gives
    // 65001, while "123456" falls through to the name search and gives 0. "0" also gives 0, which
    // open reports as unknown.
    if (!given.empty() && given.size() <= 5 && given.find_first_not_of("0123456789") == std::string_view::npos) {
        // At most five digits: every one is read, and the number fits.
        unsigned number = 0;
        std::from_chars(given.data(), given.data() + given.size(), number);
        return number;
    }
    // The first entry whose name matches wins, ignoring ASCII case, so "gbk" and "Sjis" give 936
    // and 932.
    for (const CodePageName& known : kCodePageNames)
        if (equal_ignoring_ascii_case(given, known.name))
            return known.number;
    return 0;
}

std::unique_ptr<NameCodePage> NameCodePage::open(std::string_view given, std::string& why)
{
    unsigned number = code_page_number(given);
    if (number == 0) {
        why = "unknown code page \"" + std::string(given) + "\" (give a number such as 936 or a name such as GBK)";
        return nullptr;
    }
    // The host's converter; nullptr when this system cannot convert from the number.
    Converter* converter = open_converter(number);
    if (converter == nullptr) {
        why = "code page " + std::to_string(number) + " cannot be converted on this system";
        return nullptr;
    }
    // The constructor is private, hence new here; the object takes the converter, which the
    // destructor closes.
    return std::unique_ptr<NameCodePage>(new NameCodePage(number, converter));
}

NameCodePage::~NameCodePage() { close_converter(converter_); }

}  // namespace vondrel
