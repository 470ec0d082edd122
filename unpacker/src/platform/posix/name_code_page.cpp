// Name conversion on POSIX hosts, through iconv.
#include <cerrno>
#include <iconv.h>

#include "names/name_code_page.h"

namespace vondrel {

struct NameCodePage::Converter {
    iconv_t descriptor;
};

NameCodePage::Converter* NameCodePage::open_converter(unsigned number)
{
    std::string from = number == 65001 ? "UTF-8" : "CP" + std::to_string(number);
    iconv_t descriptor = iconv_open("UTF-8", from.c_str());
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return new Converter{descriptor};
}

void NameCodePage::close_converter(Converter* converter)
{
    if (converter == nullptr)
        return;
    iconv_close(converter->descriptor);
    delete converter;
}

bool NameCodePage::to_utf8(std::string_view name, std::string& out) const
{
    // A character of any code page takes at most four bytes in UTF-8, and at least one byte here.
    out.resize(name.size() * 4);
    iconv(converter_->descriptor, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(name.data());
    size_t in_left = name.size();
    char* into = out.data();
    size_t room = out.size();
    // Invalid and incomplete sequences both stop the conversion with bytes left over.
    if (iconv(converter_->descriptor, &in, &in_left, &into, &room) == static_cast<size_t>(-1) || in_left != 0)
        return false;
    // A stateful code page may owe a final shift sequence.
    if (iconv(converter_->descriptor, nullptr, nullptr, &into, &room) == static_cast<size_t>(-1))
        return false;
    out.resize(out.size() - room);
    return true;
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
