// Fuzz target over u and d: each input is a sequence of edits to a package, made from a folder
// on a memory file system first. An update writes some files (new ones, changed ones, and ones
// whose content the package already holds, under either spelling of their name) and puts them
// in; a deletion takes one entry out by a pattern in the other case; either may compact. After
// each edit the walk reads the package back, and it must hold exactly what a plain map of names
// to contents says; an edit that appends must leave every old byte but the header's where it was,
// and a compacted package must have no byte that no entry uses.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "extract/inflate_for_reading.h"
#include "format/package_source.h"
#include "fuzz_packages.h"
#include "names/entry_selection.h"
#include "write/package_edit.h"
#include "write/package_scan.h"
#include "write/source_list.h"

namespace {

using namespace fuzzing;
using namespace vondrel;
namespace fs = std::filesystem;

constexpr size_t kMaxSteps = 12;
constexpr size_t kMaxFilesPerStep = 6;
constexpr size_t kMaxFileSize = 5u << 19;  // 2.5 MiB: up to three blocks
constexpr size_t kSmallFileSize = 16u << 10;

// The names a file may take: each slot is one entry, spelt either way.
constexpr const char* kSlots[][2] = {
    {"readme.txt", "README.txt"},           {"maps/town.txt", "Maps/Town.TXT"},
    {"maps/dungeon/a.bin", "maps/DUNGEON/A.bin"}, {"sounds/s1.raw", "sounds/S1.raw"},
    {"sounds/s2.raw", "SOUNDS/s2.RAW"},     {"empty.dat", "EMPTY.dat"},
    {"z/deep/er/file", "Z/deep/ER/file"},   {"big.bin", "Big.bin"},
};
constexpr size_t kSlotCount = std::size(kSlots);

std::string stored_of(std::string name)
{
    for (char& c : name)
        if (c == '/')
            c = '\\';
    return name;
}

// What the package should hold: for each slot present, its stored name and content.
struct ModelEntry {
    std::string stored;
    std::string content;
};
using Model = std::map<size_t, ModelEntry>;

std::map<std::string, std::string> expected_files(const Model& model)
{
    std::map<std::string, std::string> files;
    for (const auto& [slot, entry] : model)
        files.emplace(entry.stored, entry.content);
    return files;
}

// Reads input bytes one at a time; 0 once they run out.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

// Writes the step's files into a fresh folder and gathers them; `written` holds what each slot
// was given.
SourceTable write_folder(Input& input, const Model& model, std::map<size_t, ModelEntry>& written)
{
    fs::path tree = fuzz_session->scratch / "tree";
    fs::remove_all(tree);
    fs::create_directories(tree);
    size_t count = 1 + input.next() % kMaxFilesPerStep;
    for (size_t number = 0; number < count && input.more(); ++number) {
        uint8_t pick = input.next();
        size_t slot = pick % kSlotCount;
        const char* name = kSlots[slot][(pick >> 4) & 1];
        std::string content;
        auto present = model.find(slot);
        if ((pick & 0x80) != 0 && present != model.end()) {
            content = present->second.content;  // the same content again: left as it is
        } else {
            uint8_t pattern = input.next();
            size_t size = (input.next() | input.next() << 8 | input.next() << 16) %
                          ((pattern & 0x80) != 0 ? kMaxFileSize + 1 : kSmallFileSize + 1);
            content = content_of(size, pattern, number + input.at);
        }
        if (written.count(slot) != 0)
            continue;  // one spelling of a slot per folder
        fs::path path = tree / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        written[slot] = {stored_of(name), content};
    }
    GatherSettings gather;
    gather.output_folder = "fuzz";
    SourceTable sources;
    std::vector<SourceFault> faults;
    std::string why;
    require(gather_sources(tree.string(), gather, sources, faults, why), "the folder can be gathered:", why.c_str());
    require(faults.empty(), "every file made can be stored");
    return sources;
}

std::vector<uint8_t> first_package(Input& input, Model& model)
{
    std::map<size_t, ModelEntry> written;
    SourceTable sources = write_folder(input, model, written);
    PackSettings settings;
    settings.level = input.next() % 10;
    model = written;
    return packed(sources, settings);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    start_fuzz_session("edit-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input{data, size};
    Model model;
    std::vector<uint8_t> package = first_package(input, model);
    for (size_t step = 0; step < kMaxSteps && input.more(); ++step) {
        uint8_t kind = input.next();
        MemoryPackage old(package.data(), package.size());
        ScannedPackage scanned;
        std::string fault;
        require(scan_package(old, package.size(), inflate_for_reading, scanned, fault), "the package scans:",
                fault.c_str());
        EditPlan plan;
        Model next = model;
        uint32_t deletions = 0;
        if ((kind & 1) == 0) {
            std::map<size_t, ModelEntry> written;
            plan.sources = write_folder(input, model, written);
            settle_update(old, scanned, inflate_for_reading, plan,
                          [](const std::string& path, const std::string&) {
                              require(false, "every file made can be read:", path.c_str());
                          });
            size_t changed = 0;
            for (const auto& [slot, entry] : written) {
                auto present = next.find(slot);
                if (present == next.end()) {
                    next[slot] = entry;
                    ++changed;
                } else if (present->second.content != entry.content) {
                    present->second.content = entry.content;  // the entry keeps its stored name
                    ++changed;
                }
            }
            require(plan.sources.size() == changed, "exactly the changed and new files are written");
        } else {
            size_t slot = input.next() % kSlotCount;
            auto present = model.find(slot);
            if (present == model.end())
                continue;
            // The other spelling: patterns match ASCII letters in either case, either slash.
            const char* pattern = kSlots[slot][stored_of(kSlots[slot][0]) == present->second.stored ? 1 : 0];
            EntrySelection selection({pattern}, {});
            plan.fate.assign(scanned.entries.size(), EditPlan::kKept);
            deletions = mark_removed(scanned, plan, [&](const std::string& stored) { return selection.selects(stored); });
            require(deletions == 1, "the pattern takes its one entry:", pattern);
            next.erase(slot);
        }
        EditSettings settings;
        settings.compact = (kind & 2) != 0;
        settings.level = (kind >> 2) % 10;
        settings.workers = 1 + (kind >> 6);
        MemoryOutput output;
        if (!settings.compact) {
            std::string why;
            uint64_t copied = 0;
            require(output.copy_from(old, package.size(), [&](uint64_t bytes) { copied += bytes; }, why),
                    "the package is copied");
            require(copied == package.size(), "the copy reports every byte it copies");
        }
        QuietPacking observer;
        EditSummary summary = write_edit(old, scanned, plan, settings, inflate_for_reading, output, observer);
        require(summary.written, "the edit is written");
        require(walked_files(output.bytes, *fuzz_session->buffers) == expected_files(next),
                "the package holds what the model holds");
        if (settings.compact) {
            MemoryPackage written(output.bytes.data(), output.bytes.size());
            ScannedPackage rescanned;
            require(scan_package(written, output.bytes.size(), inflate_for_reading, rescanned, fault),
                    "the compacted package scans");
            require(rescanned.used_bytes() == output.bytes.size(), "a compacted package has no unused byte");
        } else {
            require(output.bytes.size() >= package.size() &&
                        std::equal(package.begin() + kHeaderSize, package.end(), output.bytes.begin() + kHeaderSize),
                    "every old byte but the header's stays where it was");
        }
        package = std::move(output.bytes);
        model = std::move(next);
    }
    return 0;
}
