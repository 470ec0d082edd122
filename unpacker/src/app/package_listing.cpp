// The listings of l. JSON goes through a JSON library, so names are escaped as the format wants.
#include "app/package_listing.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/failure_lines.h"
#include "app/whole_print.h"
#include "vondrel/console.h"
#include "vondrel/host_text.h"

namespace vondrel {

namespace {

unsigned long long as_long(uint64_t value) { return static_cast<unsigned long long>(value); }

int length_of(std::string_view text) { return static_cast<int>(text.size()); }

std::string hex_of(std::string_view bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

constexpr const char* kRowFormat = "%12s %12s %10s  %s\n";

}  // namespace

TableListing::TableListing(std::string package_name, bool rows_only)
    : package_name_(std::move(package_name)), rows_only_(rows_only)
{
}

void TableListing::print_heading()
{
    if (heading_printed_ || rows_only_)
        return;
    heading_printed_ = true;
    print_whole(stdout, kRowFormat, "Size", "Stored", "Blocks", "Name");
}

void TableListing::entry_started(const api::WalkEntry&) { print_heading(); }

void TableListing::entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts)
{
    total_stored_ += facts.stored_size;
    total_blocks_ += facts.blocks;
    total_compressed_ += facts.compressed_blocks;
    std::string_view name = shown_.of(*entry.name);
    char blocks[32];
    std::snprintf(blocks, sizeof blocks, "%lu (%lu)", static_cast<unsigned long>(facts.blocks),
                  static_cast<unsigned long>(facts.compressed_blocks));
    print_whole(stdout, "%12llu %12llu %10s  %.*s\n", as_long(facts.size), as_long(facts.stored_size), blocks,
                length_of(name), name.data());
}

void TableListing::entry_failed(const api::WalkEntry& entry, const char* what)
{
    report_entry_failure(package_name_, shown_, entry, what);
}

void TableListing::package_failed(const char* what) { report_package_failure(package_name_, what); }

void TableListing::version_refused(uint32_t version) { report_version_refused(package_name_, version); }

void TableListing::walk_ended(const api::WalkSummary& summary)
{
    print_heading();
    if (rows_only_)
        return;
    char blocks[48];
    std::snprintf(blocks, sizeof blocks, "%llu (%llu)", as_long(total_blocks_), as_long(total_compressed_));
    print_whole(stdout, "%12llu %12llu %10s  %lu of %lu files\n", as_long(summary.bytes_done), as_long(total_stored_),
                blocks, static_cast<unsigned long>(summary.files_done),
                static_cast<unsigned long>(summary.file_count));
}

struct JsonListing::Document {
    std::string utf8;  // reused for every name
    uint64_t stored_size = 0;
    nlohmann::ordered_json fields;  // null unless set
    bool head_written = false;
    bool entry_written = false;
    uint32_t shares_data_with = 0;  // the earlier entry the next one listed shares data with; 0: none
};

namespace {

// Writes `value` as the document's member `key`, at the document's first level, as a whole
// document dumped with an indent of 2 would show it; `first` leaves out the comma before it.
void write_member(const char* key, const nlohmann::ordered_json& value, bool first)
{
    std::string text = first ? "\n  " : ",\n  ";
    text += nlohmann::ordered_json(key).dump();
    text += ": ";
    std::string dumped = value.dump(2);
    for (char c : dumped) {
        text += c;
        if (c == '\n')
            text += "  ";
    }
    // JSON is UTF-8 whatever code page the names are held in.
    api::write_whole_text(stdout, text, api::ConsoleText::utf8);
}

}  // namespace

JsonListing::JsonListing(std::string package_name)
    : package_name_(std::move(package_name)), document_(std::make_unique<Document>())
{
}

JsonListing::~JsonListing() = default;

void JsonListing::table_read(uint32_t file_count)
{
    std::string package;
    api::write_whole_text(stdout, "{", api::ConsoleText::utf8);
    write_member("package",
                 api::argument_as_utf8(package_name_, package) ? package : std::string(shown_.of(package_name_)),
                 true);
    write_member("file_count", file_count, false);
    write_member("fields", document_->fields, false);
    api::write_whole_text(stdout, ",\n  \"entries\": [", api::ConsoleText::utf8);
    document_->head_written = true;
}

void JsonListing::entry_shares_data(const api::WalkEntry&, const api::WalkEntry& earlier)
{
    document_->shares_data_with = earlier.number;
}

void JsonListing::entry_done(const api::WalkEntry& entry, const api::WalkFacts& facts)
{
    const api::WalkName& name = *entry.name;
    nlohmann::ordered_json item;
    item["index"] = entry.number;
    // A name that is not text in the code page given keeps its bytes, in hex, beside its escaped form.
    if (name.is_text && api::entry_name_as_utf8(name.text, document_->utf8)) {
        item["name"] = document_->utf8;
    } else {
        item["name"] = std::string(shown_.of(api::WalkName{name.raw, name.raw, false}));
        item["raw_name"] = hex_of(name.raw);
    }
    item["size"] = facts.size;
    item["stored_size"] = facts.stored_size;
    item["blocks"] = facts.blocks;
    item["compressed_blocks"] = facts.compressed_blocks;
    item["data_offset"] = facts.data_offset;
    // The earlier entry whose blocks this one's overlap; null when it shares none.
    if (document_->shares_data_with != 0)
        item["shares_data_with"] = document_->shares_data_with;
    else
        item["shares_data_with"] = nullptr;
    document_->shares_data_with = 0;
    document_->stored_size += facts.stored_size;
    std::string text = document_->entry_written ? ",\n    " : "\n    ";
    document_->entry_written = true;
    for (char c : item.dump(2)) {
        text += c;
        if (c == '\n')
            text += "    ";
    }
    api::write_whole_text(stdout, text, api::ConsoleText::utf8);
}

void JsonListing::entry_failed(const api::WalkEntry& entry, const char* what)
{
    document_->shares_data_with = 0;
    report_entry_failure(package_name_, shown_, entry, what);
}

void JsonListing::package_failed(const char* what) { report_package_failure(package_name_, what); }

void JsonListing::version_refused(uint32_t version) { report_version_refused(package_name_, version); }

namespace {

// A package word has one value, shown beside its rule; a block word has one only when no rule
// derives it (the value, or the most common one when it follows no rule).
nlohmann::ordered_json word_document(const api::FieldWord& word, bool per_block)
{
    nlohmann::ordered_json document;
    document["rule"] = word.rule;
    if (!per_block)
        document["value"] = word.value;
    else if (word.fixed)
        document[word.follows_rule ? "value" : "most_common"] = word.value;
    return document;
}

}  // namespace

void JsonListing::set_fields(const api::PackageFields& found)
{
    nlohmann::ordered_json& fields = document_->fields;
    fields["lead_bytes"] = hex_of(found.lead_bytes);
    fields["header_word16"] = word_document(found.header_word16, false);
    fields["table_word0"] = word_document(found.table_word0, false);
    fields["table_word8"] = word_document(found.table_word8, false);
    fields["block_word12"] = word_document(found.block_word12, true);
    if (found.has_record_tail)
        fields["record_tail"] = hex_of(found.record_tail);
    else
        fields["record_tail"] = nullptr;
}

void JsonListing::walk_ended(const api::WalkSummary& summary)
{
    if (!document_->head_written)
        return;
    api::write_whole_text(stdout, document_->entry_written ? "\n  ]" : "]", api::ConsoleText::utf8);
    write_member("version", summary.version, false);
    write_member("complete", summary.outcome == api::WalkOutcome::completed, false);
    write_member("listed", summary.files_done, false);
    write_member("failed", summary.files_selected - summary.files_done, false);
    write_member("size", summary.bytes_done, false);
    write_member("stored_size", document_->stored_size, false);
    api::write_whole_text(stdout, "\n}\n", api::ConsoleText::utf8);
}

}  // namespace vondrel
