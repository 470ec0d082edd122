// Name conversion on POSIX hosts, through iconv.
#include <cerrno>
#include <iconv.h>

#include "names/name_code_page.h"

namespace vondrel {

struct NameCodePage::Converter {
    iconv_t descriptor;
    iconv_t back;  // from UTF-8, for names being stored
};

namespace {

// Converts all of `text` with `descriptor` into `out`, which has room for the longest result.
bool convert(iconv_t descriptor, std::string_view text, std::string& out)
{
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* into = out.data();
    size_t room = out.size();
    // Invalid and incomplete sequences both stop the conversion with bytes left over.
    if (iconv(descriptor, &in, &in_left, &into, &room) == static_cast<size_t>(-1) || in_left != 0)
        return false;
    // A stateful code page may owe a final shift sequence.
    if (iconv(descriptor, nullptr, nullptr, &into, &room) == static_cast<size_t>(-1))
        return false;
    out.resize(out.size() - room);
    return true;
}

}  // namespace

NameCodePage::Converter* NameCodePage::open_converter(unsigned number)
{
    std::string from = number == 65001 ? "UTF-8" : "CP" + std::to_string(number);
    iconv_t descriptor = iconv_open("UTF-8", from.c_str());
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    iconv_t back = iconv_open(from.c_str(), "UTF-8");
    if (back == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(descriptor);
        return nullptr;
    }
    return new Converter{descriptor, back};
}

void NameCodePage::close_converter(Converter* converter)
{
    if (converter == nullptr)
        return;
    iconv_close(converter->descriptor);
    iconv_close(converter->back);
    delete converter;
}

bool NameCodePage::to_utf8(std::string_view name, std::string& out) const
{
    // A character of any code page takes at most four bytes in UTF-8, and at least one byte here.
    out.resize(name.size() * 4);
    // A character that converts to U+0000 would end the name early wherever it reaches the
    // file system: it makes no name.
    return convert(converter_->descriptor, name, out) && out.find('\0') == std::string::npos;
}

bool NameCodePage::from_utf8(std::string_view name, std::string& out) const
{
    // A character takes at most four bytes in any of these code pages, and at least one in
    // UTF-8; a few more for a stateful code page's shift sequences.
    out.resize(name.size() * 4 + 8);
    return convert(converter_->back, name, out);
}

bool NameCodePage::host_name_to_utf8(std::string_view name, std::string& out)
{
    // Checked by converting UTF-8 to itself, which refuses what is not UTF-8.
    static const std::unique_ptr<NameCodePage> utf8 = [] {
        std::string why;
        return open("UTF-8", why);
    }();
    return utf8 != nullptr && utf8->to_utf8(name, out);
}

bool NameCodePage::argument_to_utf8(std::string_view argument, std::string& out)
{
    return host_name_to_utf8(argument, out);
}

}  // namespace vondrel
