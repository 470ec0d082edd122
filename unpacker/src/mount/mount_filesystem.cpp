// FUSE's low-level operations over the mounted tree: inode numbers are the tree's node numbers,
// every answer comes from memory but a file's content, which is read from the blocks its range
// covers through the block cache. A read that fails answers EIO and is told once on standard
// error, naming its entry; the mount goes on.
#define FUSE_USE_VERSION 34
#include "mount/mount_filesystem.h"

#include <fuse3/fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "app/failure_lines.h"

namespace vondrel::mount {

namespace {

// The package never changes while it is served: the kernel may keep names and attributes long.
constexpr double kCacheSeconds = 3600.0;
constexpr blksize_t kBlockSize = 4096;
// FUSE threads kept waiting for requests; reads beyond them start more.
constexpr unsigned kIdleThreads = 10;

ServedPackage& served_of(fuse_req_t request) { return *static_cast<ServedPackage*>(fuse_req_userdata(request)); }

void attributes_of(const ServedPackage& served, uint64_t inode, const MountNode& node, struct stat& attributes)
{
    attributes = {};
    attributes.st_ino = inode;
    attributes.st_mode = node.is_folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    attributes.st_nlink = node.is_folder ? 2 + node.subfolders : 1;
    attributes.st_size = node.is_folder ? 0 : static_cast<off_t>(node.size);
    attributes.st_blksize = kBlockSize;
    attributes.st_blocks = static_cast<blkcnt_t>((node.size + 511) / 512);
    attributes.st_uid = getuid();
    attributes.st_gid = getgid();
    attributes.st_atim = served.watch.modified();
    attributes.st_mtim = served.watch.modified();
    attributes.st_ctim = served.watch.modified();
}

// The kernel's requests as large and as many at once as it allows: a file is read ahead as far
// as the kernel reads ahead, and those reads reach the FUSE threads together (each one inflates
// its own block while another is copied out).
void on_init(void* userdata, fuse_conn_info* connection)
{
    unsigned cores = std::thread::hardware_concurrency();
    static_cast<ServedPackage*>(userdata)->read_ahead.start(std::clamp(cores, 1u, 4u));
    if (connection->capable & FUSE_CAP_ASYNC_READ)
        connection->want |= FUSE_CAP_ASYNC_READ;
    connection->max_background = kIdleThreads * 2;
    connection->congestion_threshold = kIdleThreads * 3 / 2;
}

void on_lookup(fuse_req_t request, fuse_ino_t parent, const char* name)
{
    ServedPackage& served = served_of(request);
    uint64_t inode = served.tree.child(parent, name);
    if (inode == 0) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_entry_param entry{};
    entry.ino = inode;
    entry.attr_timeout = kCacheSeconds;
    entry.entry_timeout = kCacheSeconds;
    attributes_of(served, inode, *served.tree.node(inode), entry.attr);
    fuse_reply_entry(request, &entry);
}

void on_getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*)
{
    ServedPackage& served = served_of(request);
    const MountNode* node = served.tree.node(inode);
    if (node == nullptr) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    struct stat attributes;
    attributes_of(served, inode, *node, attributes);
    fuse_reply_attr(request, &attributes, kCacheSeconds);
}

void on_opendir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file)
{
    const MountNode* node = served_of(request).tree.node(inode);
    if (node == nullptr || !node->is_folder) {
        fuse_reply_err(request, node == nullptr ? ENOENT : ENOTDIR);
        return;
    }
    file->cache_readdir = 1;
    file->keep_cache = 1;
    fuse_reply_open(request, file);
}

// Position 0 is ".", 1 "..", and 2 + i the folder's i-th child; each entry's offset is the
// position of the one after it.
void on_readdir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*)
{
    ServedPackage& served = served_of(request);
    const MountNode* folder = served.tree.node(inode);
    if (folder == nullptr || !folder->is_folder) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    std::vector<char> buffer(size);
    size_t used = 0;
    const size_t count = folder->listing.size() + 2;
    for (size_t position = static_cast<size_t>(offset); position < count; ++position) {
        struct stat attributes {};
        const char* name = nullptr;
        if (position < 2) {
            name = position == 0 ? "." : "..";
            attributes.st_ino = position == 0 ? inode : folder->parent;
            attributes.st_mode = S_IFDIR;
        } else {
            uint64_t child = folder->listing[position - 2];
            const MountNode* node = served.tree.node(child);
            name = node->name.c_str();
            attributes.st_ino = child;
            attributes.st_mode = node->is_folder ? S_IFDIR : S_IFREG;
        }
        size_t needed = fuse_add_direntry(request, buffer.data() + used, size - used, name, &attributes,
                                          static_cast<off_t>(position + 1));
        if (needed > size - used)
            break;
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void on_open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file)
{
    ServedPackage& served = served_of(request);
    const MountNode* node = served.tree.node(inode);
    if (node == nullptr || node->is_folder) {
        fuse_reply_err(request, node == nullptr ? ENOENT : EISDIR);
        return;
    }
    if ((file->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(request, EROFS);
        return;
    }
    std::string why;
    if (!served.watch.unchanged(why)) {
        served.report_change_once(why);
        fuse_reply_err(request, EIO);
        return;
    }
    // The kernel reads no further than a file's size through its page cache; a damaged file's
    // reads come here as they are asked, so that the one at its end fails.
    file->direct_io = node->damaged ? 1 : 0;
    // The package cannot change while it is served (a change fails every read): what the kernel
    // kept of the file from an earlier open is still its content.
    file->keep_cache = node->damaged ? 0 : 1;
    fuse_reply_open(request, file);
}

void on_read(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*)
{
    ServedPackage& served = served_of(request);
    const MountNode* node = served.tree.node(inode);
    if (node == nullptr || node->is_folder) {
        fuse_reply_err(request, node == nullptr ? ENOENT : EISDIR);
        return;
    }
    // The end of a file whose block headers break off is where its damage begins: a read there
    // fails as x's read of the entry does, rather than look like the file's whole end.
    if (offset < 0 || static_cast<uint64_t>(offset) >= node->size) {
        if (node->damaged)
            fuse_reply_err(request, EIO);
        else
            fuse_reply_buf(request, nullptr, 0);
        return;
    }
    std::string why;
    if (!served.watch.unchanged(why)) {
        served.report_change_once(why);
        fuse_reply_err(request, EIO);
        return;
    }
    // What follows this read is loaded while it is answered: the next reads of the file find it.
    served.read_ahead.after_read(node->entry, static_cast<uint64_t>(offset) + size, node->size);
    // Each FUSE thread's own room for one answer, kept from read to read.
    thread_local std::vector<uint8_t> answer;
    answer.resize(size);
    size_t got = 0;
    api::Error error = served.package.read_range(node->entry, static_cast<uint64_t>(offset), answer.data(), size, got,
                                                 served.cache);
    if (!error.ok()) {
        if (error.kind == api::ErrorKind::damaged_package)
            served.report_change_once(error.message());
        else
            served.report_entry_once(error);
        fuse_reply_err(request, EIO);
        return;
    }
    fuse_reply_buf(request, reinterpret_cast<const char*>(answer.data()), got);
}

void on_statfs(fuse_req_t request, fuse_ino_t)
{
    ServedPackage& served = served_of(request);
    struct statvfs figures {};
    figures.f_bsize = kBlockSize;
    figures.f_frsize = kBlockSize;
    figures.f_blocks = (served.tree.content_bytes() + kBlockSize - 1) / kBlockSize;
    figures.f_files = served.tree.node_count();
    figures.f_namemax = NAME_MAX;
    fuse_reply_statfs(request, &figures);
}

// Nothing is written: every call that would change the tree finds a read-only file system.
const fuse_lowlevel_ops kOperations = [] {
    fuse_lowlevel_ops operations{};
    operations.init = on_init;
    operations.lookup = on_lookup;
    operations.getattr = on_getattr;
    operations.opendir = on_opendir;
    operations.readdir = on_readdir;
    operations.open = on_open;
    operations.read = on_read;
    operations.statfs = on_statfs;
    return operations;
}();

// The file system's name in the mount table: the package's base name, without the characters
// that FUSE's option list or the mount table would take for separators.
std::string file_system_name(const std::string& package_name)
{
    std::string name = package_name.substr(package_name.find_last_of('/') + 1);
    for (char& c : name)
        if (c == ',' || c == '\\' || c == ' ' || c == '\t' || c == '\n' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return name.empty() ? "vondrel" : name;
}

}  // namespace

void ServedPackage::report_entry_once(const api::Error& error)
{
    std::lock_guard<std::mutex> hold(reports_lock);
    if (!entries_reported.insert(error.entry).second)
        return;
    print_error_line("%s: %s", package_name.c_str(), error.message().c_str());
}

void ServedPackage::report_change_once(const std::string& why)
{
    std::lock_guard<std::mutex> hold(reports_lock);
    if (change_reported)
        return;
    change_reported = true;
    print_error_line("%s: the package changed on disk since it was mounted (%s): every read fails until it is "
                     "mounted again",
                     package_name.c_str(), why.c_str());
}

int serve_package(ServedPackage& served, const std::string& folder, const std::function<bool()>& after_mount)
{
    std::string options = "ro,default_permissions,subtype=vondrel,fsname=" + file_system_name(served.package_name);
    std::vector<char*> arguments;
    std::string program = "Vondrel";
    std::string option_flag = "-o";
    arguments.push_back(program.data());
    arguments.push_back(option_flag.data());
    arguments.push_back(options.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(arguments.size()), arguments.data());
    fuse_session* session = fuse_session_new(&args, &kOperations, sizeof kOperations, &served);
    // The session parsed its options into itself; what libfuse added to the list is freed here.
    fuse_opt_free_args(&args);
    if (session == nullptr) {
        print_error_line("%s: the FUSE session could not be set up", served.package_name.c_str());
        return 2;
    }
    int status = 2;
    // libfuse sets its handlers (which end the loop, so that the folder is unmounted) only on
    // signals left at their default: the program's own, which end it at once, make way; one
    // ignored by whoever started the program stays ignored.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            std::signal(signal_number, SIG_DFL);
    }
    if (fuse_set_signal_handlers(session) != 0) {
        print_error_line("%s: the signal handlers could not be set", served.package_name.c_str());
    } else {
        if (fuse_session_mount(session, folder.c_str()) != 0) {
            print_error_line("%s: cannot mount on \"%s\" (is /dev/fuse there, and fusermount3 installed?)",
                             served.package_name.c_str(), folder.c_str());
        } else {
            if (after_mount()) {
                fuse_loop_config config{};
                config.clone_fd = 0;
                config.max_idle_threads = kIdleThreads;
                // A signal that ends the loop (Ctrl+C, a termination request) ends it cleanly:
                // the folder is unmounted below as after fusermount3 -u, and the status says
                // which signal it was, as every command's does.
                int ended = fuse_session_loop_mt(session, &config);
                status = ended < 0 ? 2 : ended > 0 ? 128 + ended : 0;
            }
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    return status;
}

}  // namespace vondrel::mount
