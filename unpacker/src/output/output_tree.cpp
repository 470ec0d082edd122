// The output tree's logic, the same on every host: which folders stay open between entries,
// how a file is started (new, or a temporary beside an existing file), finished and abandoned,
// and the failure texts. The host file system is reached through output_tree_host.h.
#include "output/output_tree.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "host/host_locks.h"
#include "output/output_folder_names.h"
#include "output/output_tree_host.h"

namespace vondrel {

class OutputFile {
public:
    HostFile host;
    size_t folder = 0;       // the held folder it is written in
    bool in_use = false;
    bool created = false;    // its host file exists (new or the temporary)
    bool replacing = false;  // written as a temporary that replaces an existing file at the end
    char name[kLevelNameRoom] = {};
    char temporary_name[64] = {};
    char shown[kShownPathRoom] = {};  // its path in failure messages
    // The file it replaces, read alongside while the two are compared; closed once they differ.
    HostHandle existing;
    bool compared = false;  // the existing file was compared with it (ExistingFile::replace_changed, ask)
    bool differs = false;
};

namespace {

// An open folder, held by the chain of the current entry's folders and by the files in flight
// that are written in it; closed when the last of them lets go.
struct HeldFolder {
    HostHandle handle;
    unsigned holders = 0;
};

// The chain holds the root and at most kMaxNameLevels folders below it, and each file in flight
// holds at most one folder besides: the table never runs out.
constexpr size_t kMaxHeldFolders = 1 + kMaxNameLevels + kMaxFilesInFlight;

const char* system_error_text(unsigned long error, char* text, size_t room)
{
    if (error == 0)
        return nullptr;
    host_describe_error(error, text, room);
    return text;
}

}  // namespace

struct OutputTree::Impl {
    // The folders of the previous entry stay open: entries are usually grouped by folder, so
    // the next one mostly needs no folder work at all.
    OutputFolderNames names;
    size_t chain[1 + kMaxNameLevels] = {};  // held folders: the root, then names.depth() levels
    bool root_open = false;
    HeldFolder held[kMaxHeldFolders];
    OutputFile files[kMaxFilesInFlight];
    // Guards the holders of `held` and the files' in_use: files are let go on the threads that
    // finish them while the walk's thread holds and lets go of folders.
    HostMutex holders_lock;
    std::atomic<unsigned> temporary_counter{0};
    ExistingFile existing_files = ExistingFile::replace;
    std::string root_for_first_file;  // the output folder's path, until the first file makes it
    OutputStatus root_failure;        // why that folder could not be made

    OutputStatus fail(const char* what, size_t depth, const char* leaf, unsigned long error) const
    {
        char reason[256];
        return names.failure(what, depth, leaf, system_error_text(error, reason, sizeof reason));
    }

    static OutputStatus fail_file(const char* what, const OutputFile& file, unsigned long error)
    {
        char reason[256];
        return output_failure(what, file.shown, system_error_text(error, reason, sizeof reason));
    }

    HostHandle folder_handle(size_t index) const { return held[index].handle; }

    // Takes over `handle`; false when the table is full (it cannot be, see kMaxHeldFolders).
    bool hold(HostHandle& handle, size_t& index)
    {
        std::lock_guard<HostMutex> lock(holders_lock);
        for (size_t i = 0; i < kMaxHeldFolders; ++i) {
            if (held[i].holders == 0) {
                held[i].handle = handle;
                held[i].holders = 1;
                index = i;
                return true;
            }
        }
        host_close_folder(handle);
        return false;
    }

    void let_go(size_t index)
    {
        std::lock_guard<HostMutex> lock(holders_lock);
        if (--held[index].holders == 0)
            host_close_folder(held[index].handle);
    }

    void truncate_chain(size_t depth)
    {
        for (size_t level = depth; level < names.depth(); ++level)
            let_go(chain[level + 1]);
        names.truncate(depth);
    }

    // Opens (creating it if missing) the folder `level` inside the deepest folder held.
    OutputStatus enter(std::string_view level)
    {
        size_t depth = names.depth();
        const char* name = names.stage(level);
        HostHandle folder;
        HostResult entered = host_enter_folder(folder_handle(chain[depth]), name, folder);
        switch (entered.outcome) {
        case HostOutcome::ok:
            break;
        case HostOutcome::link:
            return fail("refusing to follow the link", depth, name, 0);
        case HostOutcome::not_a_folder:
        case HostOutcome::is_a_folder:
        case HostOutcome::exists:
            return fail("a file stands where a folder is needed:", depth, name, 0);
        case HostOutcome::bad_name:
            return fail("the name is not valid text in the system code page:", depth, name, 0);
        case HostOutcome::cannot_create:
            return fail("cannot create folder", depth, name, entered.error);
        default:
            return fail("cannot open folder", depth, name, entered.error);
        }
        if (!hold(folder, chain[depth + 1]))
            return fail("cannot open folder", depth, name, 0);
        names.enter_staged();
        return OutputStatus::success();
    }

    bool has_free_file()
    {
        std::lock_guard<HostMutex> lock(holders_lock);
        for (const OutputFile& file : files)
            if (!file.in_use)
                return true;
        return false;
    }

    // Takes a free file in `folder`, which it holds from then on.
    OutputFile* take_file(size_t folder)
    {
        std::lock_guard<HostMutex> lock(holders_lock);
        for (OutputFile& file : files) {
            if (!file.in_use) {
                file.in_use = true;
                file.created = false;
                file.folder = folder;
                ++held[folder].holders;
                return &file;
            }
        }
        return nullptr;
    }

    void release(OutputFile& file)
    {
        size_t folder = file.folder;
        {
            std::lock_guard<HostMutex> lock(holders_lock);
            file.in_use = false;
        }
        let_go(folder);
    }

    OutputStatus create_temporary(OutputFile& file)
    {
        HostResult created;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::snprintf(file.temporary_name, sizeof file.temporary_name, ".vondrel-%lu-%u.part",
                          host_process_id(), temporary_counter.fetch_add(1, std::memory_order_relaxed));
            created = host_create_file(folder_handle(file.folder), file.temporary_name, file.host);
            if (created.ok()) {
                file.replacing = true;
                start_comparing(file);
                return OutputStatus::success();
            }
            if (created.outcome != HostOutcome::exists && created.outcome != HostOutcome::is_a_folder)
                break;
        }
        return fail_file("cannot create a temporary file beside", file, created.error);
    }

    // Opens the file being replaced, when it is to be compared with the new one. One that cannot
    // be read as an ordinary file (a link, say) differs.
    void start_comparing(OutputFile& file)
    {
        file.compared = existing_files == ExistingFile::replace_changed || existing_files == ExistingFile::ask;
        file.differs = false;
        if (file.compared && !host_open_existing_file(folder_handle(file.folder), file.name, file.existing).ok())
            file.differs = true;
    }

    static void stop_comparing(OutputFile& file)
    {
        file.differs = true;
        host_close_file(file.existing);
    }

    // Reads the existing file on as far as `size` bytes and compares them with `data`.
    static void compare(OutputFile& file, const uint8_t* data, size_t size)
    {
        uint8_t room[64 * 1024];
        while (!file.differs && size > 0) {
            size_t wanted = size < sizeof room ? size : sizeof room;
            size_t got = 0;
            if (!host_read_file(file.existing, room, wanted, got).ok() || got != wanted ||
                std::memcmp(room, data, wanted) != 0)
                stop_comparing(file);
            data += wanted;
            size -= wanted;
        }
    }

    // Whether the existing file, compared up to the new one's end, ends there too.
    static bool ends_alike(OutputFile& file)
    {
        uint8_t byte = 0;
        size_t got = 0;
        if (!file.differs && (!host_read_file(file.existing, &byte, 1, got).ok() || got != 0))
            stop_comparing(file);
        host_close_file(file.existing);
        return !file.differs;
    }

    OutputStatus open_root(const char* folder_name)
    {
        names.set_root(folder_name);
        HostHandle root;
        HostResult opened = host_open_root(folder_name, root);
        switch (opened.outcome) {
        case HostOutcome::ok:
            break;
        case HostOutcome::link:
            return fail("refusing to follow the link at output folder", 0, nullptr, 0);
        case HostOutcome::not_a_folder:
        case HostOutcome::is_a_folder:
        case HostOutcome::exists:
            return fail("a file stands where the output folder is needed:", 0, nullptr, 0);
        case HostOutcome::bad_name:
            return fail("the output folder's name is not valid text in the system code page:", 0, nullptr, 0);
        case HostOutcome::cannot_create:
            return fail("cannot create output folder", 0, nullptr, opened.error);
        default:
            return fail("cannot open output folder", 0, nullptr, opened.error);
        }
        if (!hold(root, chain[0]))
            return fail("cannot open output folder", 0, nullptr, 0);
        root_open = true;
        return OutputStatus::success();
    }

    // Makes the output folder that waits for the first file; a failure stays for every later file.
    OutputStatus open_root_for_first_file()
    {
        if (!root_failure.ok || root_for_first_file.empty())
            return root_failure;
        std::string path;
        path.swap(root_for_first_file);
        host_create_parent_folders(path.c_str());
        root_failure = open_root(path.c_str());
        return root_failure;
    }

    OutputStatus start(OutputFile& file)
    {
        file.replacing = false;
        file.compared = false;
        HostResult created = host_create_file(folder_handle(file.folder), file.name, file.host);
        switch (created.outcome) {
        case HostOutcome::ok:
            return OutputStatus::success();
        case HostOutcome::exists:
            if (existing_files == ExistingFile::keep)
                return OutputStatus::kept_file();
            // Only an ordinary file or a link may be replaced.
            return create_temporary(file);
        case HostOutcome::is_a_folder:
            return fail_file("a folder stands where a file is to be written:", file, 0);
        case HostOutcome::bad_name:
            return fail_file("the name is not valid text in the system code page:", file, 0);
        default:
            return fail_file("cannot create file", file, created.error);
        }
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
    close();
    return impl_->open_root(folder_name);
}

OutputStatus OutputTree::open_root_path(const char* folder_path)
{
    host_create_parent_folders(folder_path);
    return open_root(folder_path);
}

OutputStatus OutputTree::open_root_path_for_first_file(const char* folder_path)
{
    if (host_path_taken(folder_path))
        return open_root(folder_path);
    close();
    impl_->names.set_root(folder_path);
    impl_->root_for_first_file = folder_path;
    return OutputStatus::success();
}

bool OutputTree::root_unusable() const { return !impl_->root_failure.ok; }

bool OutputTree::keeps_existing_files() const { return impl_->existing_files == ExistingFile::keep; }

void OutputTree::treat_existing_files(ExistingFile how) { impl_->existing_files = how; }

OutputStatus OutputTree::begin_file(const EntryPath& path, OutputFile*& file)
{
    OutputStatus placed = place_file(path, file);
    if (!placed.ok)
        return placed;
    OutputStatus created = create_file(*file);
    if (!created.ok || created.kept)
        file = nullptr;
    return created;
}

OutputStatus OutputTree::place_file(const EntryPath& path, OutputFile*& file)
{
    Impl& tree = *impl_;
    file = nullptr;
    OutputStatus root = tree.open_root_for_first_file();
    if (!root.ok)
        return root;
    // Other threads only ever give files back, so one free now is still free below.
    if (!tree.has_free_file())
        return tree.fail("too many files are being written at once in", 0, nullptr, 0);
    tree.truncate_chain(tree.names.shared_with(path));
    for (size_t level = tree.names.depth(); level < path.folder_count(); ++level) {
        OutputStatus entered = tree.enter(path.levels[level]);
        if (!entered.ok)
            return entered;
    }
    OutputFile* placed = tree.take_file(tree.chain[tree.names.depth()]);
    std::string_view name = path.file_name();
    std::memcpy(placed->name, name.data(), name.size());
    placed->name[name.size()] = '\0';
    tree.names.show(tree.names.depth(), placed->name, placed->shown, sizeof placed->shown);
    file = placed;
    return OutputStatus::success();
}

OutputStatus OutputTree::create_file(OutputFile& file)
{
    OutputStatus status = impl_->start(file);
    if (!status.ok || status.kept) {
        impl_->release(file);
        return status;
    }
    file.created = true;
    return status;
}

OutputStatus OutputTree::write(OutputFile& file, const uint8_t* data, size_t size)
{
    HostResult written = host_write_file(file.host.handle, data, size);
    if (!written.ok())
        return Impl::fail_file("cannot write", file, written.error);
    if (file.compared)
        Impl::compare(file, data, size);
    return OutputStatus::success();
}

OutputStatus OutputTree::finish_file(OutputFile& file)
{
    Impl& tree = *impl_;
    HostHandle folder = tree.folder_handle(file.folder);
    if (file.replacing && file.compared) {
        // The same content: the existing file stays as it was (its time, its links), not rewritten.
        if (Impl::ends_alike(file)) {
            host_discard_file(file.host, folder, file.temporary_name);
            file.created = false;
            tree.release(file);
            OutputStatus status;
            status.unchanged = true;
            return status;
        }
        if (tree.existing_files == ExistingFile::ask) {
            OutputStatus status;
            status.undecided = true;
            return status;
        }
    }
    return settle_file(file, true);
}

OutputStatus OutputTree::settle_file(OutputFile& file, bool replace)
{
    Impl& tree = *impl_;
    HostHandle folder = tree.folder_handle(file.folder);
    if (!replace) {
        host_discard_file(file.host, folder, file.temporary_name);
        file.created = false;
        tree.release(file);
        return OutputStatus::kept_file();
    }
    HostResult finished = file.replacing ? host_replace_with_file(file.host, folder, file.temporary_name, file.name)
                                         : host_keep_file(file.host, folder, file.name);
    // The message is built while the slot is still this file's: once released, the walk's thread
    // may place the next file in it and overwrite its name.
    OutputStatus status = OutputStatus::success();
    switch (finished.outcome) {
    case HostOutcome::ok:
        break;
    case HostOutcome::cannot_keep:
        status = Impl::fail_file("cannot keep", file, finished.error);
        break;
    case HostOutcome::cannot_replace:
        status = Impl::fail_file("cannot replace", file, finished.error);
        break;
    default:
        status = Impl::fail_file("cannot write", file, finished.error);
        break;
    }
    status.replaced = status.ok && file.replacing && file.compared;
    file.created = false;
    tree.release(file);
    return status;
}

void OutputTree::abandon_file(OutputFile& file)
{
    Impl& tree = *impl_;
    if (!file.in_use)
        return;
    host_close_file(file.existing);
    if (file.created)
        host_discard_file(file.host, tree.folder_handle(file.folder),
                          file.replacing ? file.temporary_name : file.name);
    file.created = false;
    tree.release(file);
}

void OutputTree::close()
{
    Impl& tree = *impl_;
    for (OutputFile& file : tree.files)
        abandon_file(file);
    tree.truncate_chain(0);
    if (tree.root_open)
        tree.let_go(tree.chain[0]);
    tree.root_open = false;
    tree.root_for_first_file.clear();
    tree.root_failure = OutputStatus::success();
    tree.names.clear();
}

}  // namespace vondrel
