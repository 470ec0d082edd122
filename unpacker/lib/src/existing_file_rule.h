// What the output tree does with an existing file of an entry's name, for the caller's choice.
#pragma once

#include "output/output_tree.h"
#include "vondrel/package.h"

namespace vondrel::api {

inline ExistingFile existing_file_rule(Overwrite overwrite)
{
    switch (overwrite) {
    case Overwrite::replace:
        return ExistingFile::replace;
    case Overwrite::keep:
        return ExistingFile::keep;
    case Overwrite::replace_changed:
        return ExistingFile::replace_changed;
    case Overwrite::ask:
        return ExistingFile::ask;
    }
    return ExistingFile::replace;
}

}  // namespace vondrel::api
