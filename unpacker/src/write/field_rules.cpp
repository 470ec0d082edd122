// The package words the field rules work out, and the rules' names.
#include "write/field_rules.h"

namespace vondrel {

// Each derived package rule returns its fact, and the 64-bit facts keep only their low 32 bits: a
// package_length of 0x100000010 gives 0x10. Only the file count is 32 bits already.
uint32_t package_word_by(FieldRule rule, const PackageFacts& facts, uint32_t fixed_value)
{
    switch (rule) {
    case FieldRule::file_count:
        return facts.file_count;
    case FieldRule::table_length:
        return static_cast<uint32_t>(facts.table_length);
    case FieldRule::package_length:
        return static_cast<uint32_t>(facts.package_length);
    case FieldRule::table_offset:
        return static_cast<uint32_t>(facts.table_offset);
    case FieldRule::content_size:
        return static_cast<uint32_t>(facts.content_size);
    case FieldRule::fixed:
    case FieldRule::crc32_of_stored:
    case FieldRule::crc32_of_content:
    case FieldRule::adler32_of_stored:
    case FieldRule::adler32_of_content:
        // The block rules leave the switch on purpose. A header or table word cannot be worked out
        // from a block's bytes, so these rules share the fixed_value return below with `fixed`.
        break;
    }
    return fixed_value;
}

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
    // This is reached only by a value outside the enumerators, such as one cast from an integer.
    // Every named rule returns inside the switch.
    return "unknown";
}

}  // namespace vondrel
