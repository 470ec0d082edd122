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

// The rule's name as l --json and a's report give it.
const char* rule_name(FieldRule rule);

}  // namespace vondrel
