// The files of a new package, held compactly: a folder may hold tens of thousands of files, and
// the list of them must not outgrow the memory the packer works in. Each file keeps one name, as
// listed below the folder, in shared blocks of text; its stored name only where the code page
// makes it differ; its path is made when it is needed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel {

class SourceTable {
public:
    // The longest name a file may have here; far more than any name a package can store.
    static constexpr size_t kMaxNameLength = 0xFFFF;

    // `folder`: where the listed names lie, in the host's path text.
    explicit SourceTable(std::string folder = {}) : folder_(std::move(folder)) {}

    // Adds a file by its listed name (the host's text, backslashes between levels) and its stored
    // name (the package's code page), with its size when listed. False when either name is empty
    // or longer than kMaxNameLength, or the table's text would pass 4 GiB.
    bool add(std::string_view listed, std::string_view stored, uint64_t listed_size = 0);
    // The files' sizes when they were listed, added up: what reading them will take, unless a
    // file changes or is left out first (the progress line's total needs no more).
    uint64_t listed_bytes() const { return listed_bytes_; }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::string& folder() const { return folder_; }

    // The name below the folder in the host's text with backslashes, as x shows it.
    std::string_view listed(size_t i) const { return text(entries_[i].listed_at, entries_[i].listed_length); }
    // The entry name as stored: backslash-separated, in the package's code page.
    std::string_view stored(size_t i) const { return text(entries_[i].stored_at, entries_[i].stored_length); }
    // Where the file is read from, in the host's path text.
    std::string path(size_t i) const;

    // Puts the files in order of their stored names, byte by byte.
    void sort_by_stored_name();
    // Puts the files in order of `rank(stored name)`, keeping the order of files of equal rank.
    template <typename Rank>
    void stable_sort_by_rank(Rank rank)
    {
        std::stable_sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
            return rank(text(a.stored_at, a.stored_length)) < rank(text(b.stored_at, b.stored_length));
        });
    }
    // Drops the files whose `left_out` is true; the others keep their order.
    void remove(const std::vector<bool>& left_out);

private:
    // Text is held in blocks of this size, so that growing never copies what is held; a name
    // never crosses from one block into the next.
    static constexpr size_t kTextBlockSize = size_t{1} << 16;
    static_assert(kMaxNameLength <= kTextBlockSize);

    struct Entry {
        uint32_t listed_at;  // in the text, counted across its blocks
        uint32_t stored_at;  // the listed name's place when the stored name is the same
        uint16_t listed_length;
        uint16_t stored_length;
    };

    std::string_view text(uint32_t at, uint16_t length) const
    {
        return {text_blocks_[at / kTextBlockSize].get() + at % kTextBlockSize, length};
    }
    // Copies `name` into the text; false when the text would pass 4 GiB.
    bool hold(std::string_view name, uint32_t& at);

    std::string folder_;
    std::vector<std::unique_ptr<char[]>> text_blocks_;
    size_t text_used_ = 0;  // in the last block
    std::vector<Entry> entries_;
    uint64_t listed_bytes_ = 0;
};

}  // namespace vondrel
