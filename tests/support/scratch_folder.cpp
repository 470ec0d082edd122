// Scratch folders and small file helpers for tests.
#include "scratch_folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace testing_support {

ScratchFolder::ScratchFolder()
{
    static std::atomic<unsigned> counter{0};
    fs::path base = fs::temp_directory_path();
    // A time stamp and a counter shared by every folder in the process name the candidate.
    // create_directory returns false when the name exists already, and the next count is tried, up
    // to 100 times before throwing.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("vondrel-test-" + std::to_string(stamp) + "-" +
                                     std::to_string(counter++));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchFolder::~ScratchFolder()
{
    // Every error is ignored so that the destructor never throws. Whatever cannot be removed is
    // left behind.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so they can go.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void ScratchFolder::write(const std::string& relative, const pkgwriter::Bytes& bytes) const
{
    fs::path file = path_ / relative;
    // Parent folders that already exist are fine, and a failure to make one throws.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream failed, so flush reports it too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

pkgwriter::Bytes read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    // Reads raw bytes to the end of the file. Binary mode keeps \r\n unchanged.
    return pkgwriter::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_tree(const fs::path& root)
{
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), root).generic_string();
        // A link to a folder is listed without '/', as a link, and the iterator does not enter it.
        // The sort makes the order independent of the file system.
        found.push_back(it->is_directory() && !it->is_symlink() ? relative + "/" : relative);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::map<std::string, pkgwriter::Bytes> read_tree(const fs::path& root)
{
    std::map<std::string, pkgwriter::Bytes> tree;
    // Entries ending in '/' are folders and are skipped. A link without '/' is read through to
    // what it names.
    if (fs::exists(root))
        for (const std::string& name : list_tree(root))
            if (name.back() != '/')
                tree[name] = read_file(root / name);
    return tree;
}

}  // namespace testing_support
