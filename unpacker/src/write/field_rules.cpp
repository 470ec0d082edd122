// Names of the field rules.
#include "write/field_rules.h"

namespace vondrel {

const char* rule_name(FieldRule rule)
{
    switch (rule) {
    case FieldRule::fixed:
        return "same value";
    case FieldRule::crc32_of_stored:
        return "CRC-32 of the stored bytes";
    case FieldRule::crc32_of_content:
        return "CRC-32 of the decoded bytes";
    case FieldRule::adler32_of_stored:
        return "Adler-32 of the stored bytes";
    case FieldRule::adler32_of_content:
        return "Adler-32 of the decoded bytes";
    case FieldRule::file_count:
        return "file count";
    case FieldRule::table_length:
        return "table length";
    case FieldRule::package_length:
        return "package length";
    case FieldRule::table_offset:
        return "table offset";
    case FieldRule::content_size:
        return "sum of file sizes";
    }
    return "unknown";
}

}  // namespace vondrel
