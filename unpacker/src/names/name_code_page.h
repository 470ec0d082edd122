// The code page a package's names are written in, chosen on the command line, and the
// conversion of names from it to UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vondrel {

class NameCodePage {
public:
    // The code page `given` names: a number such as 936 or a name such as GBK, SHIFT_JIS or UTF-8.
    // nullptr with `why` set when the name is unknown or the host cannot convert from it.
    static std::unique_ptr<NameCodePage> open(std::string_view given, std::string& why);
    ~NameCodePage();
    NameCodePage(const NameCodePage&) = delete;
    NameCodePage& operator=(const NameCodePage&) = delete;

    // Replaces `out` with `name` converted to UTF-8. False when `name` is not valid text in this
    // code page, or holds a byte that converts to U+0000 (`out` is then unspecified).
    bool to_utf8(std::string_view name, std::string& out) const;
    // The reverse, for names being stored: replaces `out` with the UTF-8 text `name` in this code
    // page. False when `name` is not UTF-8 or holds a character the code page lacks (no
    // look-alike is put in its place).
    bool from_utf8(std::string_view name, std::string& out) const;
    unsigned number() const { return number_; }

    // An entry name as this host holds it (the system code page on Windows unless names were
    // converted; bytes taken as UTF-8 elsewhere) in UTF-8. False when it is not valid text.
    static bool host_name_to_utf8(std::string_view name, std::string& out);
    // The same for a command-line argument.
    static bool argument_to_utf8(std::string_view argument, std::string& out);

private:
    struct Converter;
    NameCodePage(unsigned number, Converter* converter) : number_(number), converter_(converter) {}

    // The host's side: a converter from code page `number`, or nullptr when it has none.
    static Converter* open_converter(unsigned number);
    static void close_converter(Converter* converter);

    unsigned number_;
    Converter* converter_;
};

// The number of the code page that `given` names, or 0 when it names none: digits are taken as
// a number, names are looked up without regard to case.
unsigned code_page_number(std::string_view given);

}  // namespace vondrel
