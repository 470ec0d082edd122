// The question x asks, at a terminal, before it replaces a file whose content differs from the
// entry's: one file, every file from here on, or none of them.
#pragma once

#include <string>
#include <string_view>

namespace vondrel {

class ReplaceQuestion {
public:
    // Where the answers come from: one line at a time, false at the end of the input.
    using ReadLine = bool (*)(std::string& line);

    explicit ReplaceQuestion(ReadLine read_line);

    // Whether to replace the file `shown` (its path as printed). Asks on standard error until the
    // answer is one it knows; after All or None, and once the input has ended, asks no more (the
    // end of the input answers no, for this file and every later one).
    bool replace(std::string_view shown);

private:
    enum class Standing { asking, replace_all, keep_all };

    ReadLine read_line_;
    Standing standing_ = Standing::asking;
};

}  // namespace vondrel
