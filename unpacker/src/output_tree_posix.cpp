// OutputTree on POSIX: every folder is opened relative to its parent with O_NOFOLLOW, so a
// link planted in the output tree is refused rather than followed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_names.h"
#include "interrupt_cleanup.h"
#include "output_folder_names.h"
#include "output_tree.h"

namespace vondrel {

namespace {

// A NUL-terminated copy of one level, for the system calls.
struct LevelText {
    // Holds one level plus its terminating NUL, so the level's length must stay below
    // kLevelNameRoom.
    char text[kLevelNameRoom];
    explicit LevelText(std::string_view level)
    {
        std::memcpy(text, level.data(), level.size());
        text[level.size()] = '\0';
    }
};

void close_descriptor(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// Refusals pass 0, so their failure line carries no system text after the name.
const char* reason_of(int error) { return error != 0 ? std::strerror(error) : nullptr; }

}  // namespace

// The current entry's open folder chain, which folder_at reaches by depth, and the single file in
// flight, kept between calls from begin_file to finish_file or abandon_file.
struct OutputTree::Impl {
    int root = -1;
    // The folders of the previous entry stay open: entries are usually grouped by folder, so
    // the next one mostly needs no folder work at all.
    OutputFolderNames names;
    // folders[d] is the descriptor of level d + 1; only the first names.depth() entries are open.
    int folders[kMaxNameLevels] = {};

    bool keep_existing = false;
    int file = -1;
    // Borrowed from root or folders, not owned: it is closed only through truncate_chain or close.
    int file_folder = -1;
    bool replacing = false;  // writing a temporary that replaces an existing file at the end
    char file_name[kLevelNameRoom] = {};
    char temporary_name[64] = {};
    // Keeps counting across files and attempts, so each temporary in one process gets a new name.
    unsigned temporary_counter = 0;

    OutputStatus fail(const char* what, size_t depth, const char* leaf, int error) const
    {
        return names.failure(what, depth, leaf, reason_of(error));
    }

    // Descriptors are closed before names.truncate, while names.depth() still counts them.
    // Example: holding a/b/c, depth 1 closes the descriptors of b and c and keeps a.
    void truncate_chain(size_t depth)
    {
        for (size_t level = depth; level < names.depth(); ++level)
            close_descriptor(folders[level]);
        names.truncate(depth);
    }

    // Depth 0 is the output folder itself; depth 2 is folders[1], the second level.
    int folder_at(size_t depth) const { return depth == 0 ? root : folders[depth - 1]; }

    // Opens (creating it if missing) the folder `level` inside the deepest folder held.
    OutputStatus enter(std::string_view level)
    {
        size_t depth = names.depth();
        const char* name = names.stage(level);
        int parent = folder_at(depth);
        // With O_NOFOLLOW a link at the name makes openat fail instead of leading elsewhere.
        int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0 && errno == ENOENT) {
            // EEXIST is accepted because the name can appear between the failed open and mkdirat;
            // the second openat decides.
            if (mkdirat(parent, name, 0777) != 0 && errno != EEXIST)
                return fail("cannot create folder", depth, name, errno);
            descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (descriptor < 0) {
            // errno is saved before fstatat, which may overwrite it.
            int error = errno;
            struct stat status {};
            // The name is examined without following it, only to choose the message; any other
            // case reports the open's own error.
            if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(status.st_mode))
                    return fail("refusing to follow the link", depth, name, 0);
                if (!S_ISDIR(status.st_mode))
                    return fail("a file stands where a folder is needed:", depth, name, 0);
            }
            return fail("cannot open folder", depth, name, error);
        }
        // Recorded at index depth before enter_staged makes the level part of the chain.
        folders[depth] = descriptor;
        names.enter_staged();
        return OutputStatus::success();
    }

    OutputStatus create_temporary(int folder)
    {
        // EEXIST only means that name is taken, so the next counter value is tried, up to 100
        // times; any other error stops at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The process id keeps two runs writing into the same folder from choosing the same
            // name.
            std::snprintf(temporary_name, sizeof temporary_name, ".vondrel-%ld-%u.part",
                          static_cast<long>(getpid()), temporary_counter++);
            file = create_watched_file(folder, temporary_name);
            if (file >= 0)
                return OutputStatus::success();
            if (errno != EEXIST)
                break;
        }
        return fail("cannot create a temporary file beside", names.depth(), file_name, errno);
    }
};

OutputTree::OutputTree() : impl_(new Impl) {}

OutputTree::~OutputTree()
{
    close();
    delete impl_;
}

OutputStatus OutputTree::open_root(const char* folder_name)
{
    Impl& tree = *impl_;
    // Reopening first drops any file in flight and every folder of the previous tree.
    close();
    tree.names.set_root(folder_name);
    // An existing folder is simply used.
    if (mkdir(folder_name, 0777) != 0 && errno != EEXIST)
        return tree.fail("cannot create output folder", 0, nullptr, errno);
    tree.root = open(folder_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (tree.root < 0) {
        int error = errno;
        struct stat status {};
        // lstat tells a link at the name apart from other reasons the open failed.
        if (lstat(folder_name, &status) == 0 && S_ISLNK(status.st_mode))
            return tree.fail("refusing to follow the link at output folder", 0, nullptr, 0);
        if (error == ENOTDIR)
            return tree.fail("a file stands where the output folder is needed:", 0, nullptr, 0);
        return tree.fail("cannot open output folder", 0, nullptr, error);
    }
    return OutputStatus::success();
}

OutputStatus OutputTree::open_root_path(const char* folder_path)
{
    // Each parent in turn; whatever goes wrong on the way shows in open_root's own failure.
    std::string parent(folder_path);
    // Searching from index 1 skips the leading slash of an absolute path. Example: "out/x/y"
    // creates "out" and "out/x", ignoring failures; open_root creates "y".
    for (size_t at = parent.find('/', 1); at != std::string::npos; at = parent.find('/', at + 1))
        mkdir(parent.substr(0, at).c_str(), 0777);
    return open_root(folder_path);
}

void OutputTree::keep_existing_files(bool keep) { impl_->keep_existing = keep; }

OutputStatus OutputTree::begin_file(const EntryPath& path)
{
    Impl& tree = *impl_;
    // Folders shared with the previous entry stay open. Example: after a/b/f, the entry a/c/g
    // shares 1 level, closes b and enters c.
    size_t shared = tree.names.shared_with(path);
    tree.truncate_chain(shared);
    for (size_t level = shared; level < path.folder_count(); ++level) {
        OutputStatus entered = tree.enter(path.levels[level]);
        if (!entered.ok)
            return entered;
    }

    LevelText name(path.file_name());
    // Copies the terminating NUL too, hence size + 1.
    std::memcpy(tree.file_name, name.text, path.file_name().size() + 1);
    tree.file_folder = tree.folder_at(tree.names.depth());
    tree.replacing = false;
    tree.file = create_watched_file(tree.file_folder, tree.file_name);
    if (tree.file >= 0)
        return OutputStatus::success();
    // Only a taken name leads on to replacing; other errors end the entry.
    if (errno != EEXIST)
        return tree.fail("cannot create file", tree.names.depth(), tree.file_name, errno);

    // Something already has this name: only an ordinary file or a link may be replaced.
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW sees a link as a link even when it points at a folder, so such a link is
    // replaced by the rename, not its target.
    if (fstatat(tree.file_folder, tree.file_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode))
        return tree.fail("a folder stands where a file is to be written:", tree.names.depth(),
                         tree.file_name, 0);
    // No file is opened, so tree.file stays -1 and a later abandon_file does nothing.
    if (tree.keep_existing)
        return OutputStatus::kept_file();
    // Set before the temporary is made, so finish_file and abandon_file act on the temporary's
    // name and leave the existing file alone.
    tree.replacing = true;
    return tree.create_temporary(tree.file_folder);
}

OutputStatus OutputTree::write(const uint8_t* data, size_t size)
{
    Impl& tree = *impl_;
    while (size > 0) {
        ssize_t written = ::write(tree.file, data, size);
        // A write interrupted by a signal is simply retried.
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would loop forever, so it is reported as a full disk.
        if (written <= 0)
            return tree.fail("cannot write", tree.names.depth(), tree.file_name,
                             written < 0 ? errno : ENOSPC);
        data += written;
        size -= static_cast<size_t>(written);
    }
    return OutputStatus::success();
}

OutputStatus OutputTree::finish_file()
{
    Impl& tree = *impl_;
    int file = tree.file;
    // Cleared before closing, so a failed close is never closed again by abandon_file.
    tree.file = -1;
    if (::close(file) != 0) {
        int error = errno;
        // A failed close may have lost data, so the written name is removed; when replacing, the
        // existing file survives.
        unlinkat(tree.file_folder, tree.replacing ? tree.temporary_name : tree.file_name, 0);
        forget_partial_file();
        return tree.fail("cannot write", tree.names.depth(), tree.file_name, error);
    }
    // renameat within one folder puts the complete temporary in place of the old file in one step.
    if (tree.replacing &&
        renameat(tree.file_folder, tree.temporary_name, tree.file_folder, tree.file_name) != 0) {
        int error = errno;
        unlinkat(tree.file_folder, tree.temporary_name, 0);
        forget_partial_file();
        return tree.fail("cannot replace", tree.names.depth(), tree.file_name, error);
    }
    forget_partial_file();
    return OutputStatus::success();
}

void OutputTree::abandon_file()
{
    Impl& tree = *impl_;
    // With no file in flight this returns at once, so close can always call it.
    if (tree.file < 0)
        return;
    close_descriptor(tree.file);
    unlinkat(tree.file_folder, tree.replacing ? tree.temporary_name : tree.file_name, 0);
    forget_partial_file();
}

void OutputTree::close()
{
    Impl& tree = *impl_;
    // The file goes first: its removal needs file_folder, one of the descriptors closed next.
    abandon_file();
    tree.truncate_chain(0);
    close_descriptor(tree.root);
}

}  // namespace vondrel
