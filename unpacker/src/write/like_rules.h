// What a new package takes from an old one of the same game: the bytes and words the reader
// passes over, which the game itself may check. Each word is matched against a fixed table of
// rules, checked on every instance in the old package; a rule counts only when it fits them all.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/package_pull_reader.h"
#include "format/package_source.h"
#include "write/field_rules.h"
#include "write/package_packer.h"

namespace vondrel {

// What was found for one passed-over word.
struct WordFinding {
    const char* field;       // "header word 16", "table word 0", "table word 8", "block word 12"
    FieldRule rule = FieldRule::fixed;
    bool follows_rule = true;  // false: no rule fits; each block lends its own, else `value`
    uint32_t value = 0;        // for `fixed`: the value; with no rule: the one used most often
};

struct LikePackage {
    PkgFillerFields fields;
    FieldRules rules;
    WordFinding header_word16{"header word 16"};
    WordFinding table_word0{"table word 0"};
    WordFinding table_word8{"table word 8"};
    WordFinding block_word12{"block word 12"};
    std::vector<std::string> names;                  // stored names, in the old package's order
    std::map<std::string, RecordTail> tails;         // each entry's record bytes from 1048 on
    std::optional<RecordTail> shared_tail;           // when every entry has the same
    std::map<std::string, std::vector<uint32_t>> block_words;  // each entry's block words, in order
};

// One block's passed-over word and what each block rule would give it.
struct BlockRecord {
    uint32_t word;
    uint32_t by_rule[4];
};
BlockRecord block_record_of(const PulledBlock& block);

// Whether some block rule fits every one of `blocks` (none is told by an empty list).
bool some_block_rule_fits(const std::vector<BlockRecord>& blocks);

// Finds the rule of each passed-over word of a package from its header and table header bytes,
// its facts, and its blocks (every one, or enough of them that a rule fitting all by chance is
// out of the question). Fills `like`'s findings, fields and rules.
void find_word_rules(const uint8_t* header, const uint8_t* table_header, const PackageFacts& facts,
                     const std::vector<BlockRecord>& blocks, LikePackage& like);

// Reads `old` whole, with the checks that testing makes, inflating with `inflate`. False with
// `fault` set when it is damaged or unreadable.
// What of each entry read_like_package keeps: everything a new package laid out like it takes
// (names, record tails, block words), or only the findings, for a listing of the fields, which
// must not grow with the package.
enum class LikeDetail { per_entry, findings_only };
bool read_like_package(PackageSource& old, InflateCall inflate, LikePackage& like, std::string& fault,
                       LikeDetail detail = LikeDetail::per_entry);

// Puts the sources in the old package's order: the names it has first, as it has them, then the
// new ones, as they were (sorted). Fills the settings from what was found.
void apply_like_package(const LikePackage& like, SourceTable& sources, PackSettings& settings);

}  // namespace vondrel
