// How a package fills the words that the reader passes over: one value, or a value worked out
// for each block or for the package as it is written.
#pragma once

#include <cstdint>

namespace vondrel {

enum class FieldRule {
    fixed,               // the value given
    crc32_of_stored,     // block word: CRC-32 of the block's stored bytes
    crc32_of_content,    // block word: CRC-32 of the block's decoded bytes
    adler32_of_stored,
    adler32_of_content,
    file_count,          // header and table words: the number of entries
    table_length,        // from table_offset to the end of the last record, its header included
    package_length,
    table_offset,
    content_size,        // the sum of the files' sizes, modulo 2^32
};

struct FieldRules {
    FieldRule header_word16 = FieldRule::fixed;
    FieldRule table_word0 = FieldRule::fixed;
    FieldRule table_word8 = FieldRule::fixed;
    FieldRule block_word12 = FieldRule::fixed;
};

// What the header and table words of a package may be worked out from.
struct PackageFacts {
    uint32_t file_count = 0;
    uint64_t table_length = 0;
    uint64_t package_length = 0;
    uint64_t table_offset = 0;
    uint64_t content_size = 0;
};

// The value a header or table word takes by `rule` in a package with `facts`, cut to 32 bits;
// `fixed_value` for `fixed` and for the block rules, which only a block's bytes can give.
uint32_t package_word_by(FieldRule rule, const PackageFacts& facts, uint32_t fixed_value);

// The rule's name as l --json and a's report give it.
const char* rule_name(FieldRule rule);

}  // namespace vondrel
