// The fault library as LD_PRELOAD can name it.
#include <filesystem>
#include <string>
#include <unistd.h>

#include "built_files.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// ld.so splits LD_PRELOAD at spaces and colons, with no way to escape them: a build tree whose
// path has either is reached through a link in the temporary folder, one per test process,
// removed when the process ends.
class PreloadableLibrary {
public:
    PreloadableLibrary() : path_(fault_library_file())
    {
        if (path_.find_first_of(" :") == std::string::npos)
            return;
        link_ = fs::temp_directory_path() / ("vondrel-injected-faults-" + std::to_string(getpid()) + ".so");
        fs::remove(link_);
        fs::create_symlink(path_, link_);
        path_ = link_.string();
    }
    ~PreloadableLibrary()
    {
        std::error_code ignored;
        if (!link_.empty())
            fs::remove(link_, ignored);
    }
    PreloadableLibrary(const PreloadableLibrary&) = delete;
    PreloadableLibrary& operator=(const PreloadableLibrary&) = delete;

    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    fs::path link_;
};

}  // namespace

const char* fault_library()
{
    static const PreloadableLibrary library;
    return library.path();
}

}  // namespace testing_support
