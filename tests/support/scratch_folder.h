// A fresh empty folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "package_writer.h"

namespace testing_support {

namespace fs = std::filesystem;

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& relative) const { return path_ / relative; }

    // Writes `bytes` to `relative`, creating its folders.
    void write(const std::string& relative, const pkgwriter::Bytes& bytes) const;

private:
    fs::path path_;
};

pkgwriter::Bytes read_file(const fs::path& file);

// Every file below `root` and its bytes, by relative path with '/'; none when `root` is missing.
std::map<std::string, pkgwriter::Bytes> read_tree(const fs::path& root);

// Every file and folder below `root`, as sorted relative paths with '/' ("a/", "a/b.txt"),
// folders ending in '/'.
std::vector<std::string> list_tree(const fs::path& root);

}  // namespace testing_support
