// Pass-through of every path to the volume folder (relative to its descriptor), with the channel
// file served from memory. Each callback returns 0 or a negative errno, as FUSE expects.
#include "sim/drel/DrelFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "libdrel/drel.h"

namespace sim::drel {

namespace {

// Other handles hold a non-negative int descriptor, so all ones cannot match one.
constexpr uint64_t kChannelHandle = ~uint64_t{0};
constexpr const char* kChannelPath = "/" DREL_CHANNEL_NAME;

// The private data is the State passed to fuse_new(); fsInit must return it, because FUSE replaces
// the pointer with init's result.
DrelMount::State& state() { return *static_cast<DrelMount::State*>(fuse_get_context()->private_data); }

bool isChannel(const char* path) { return std::strcmp(path, kChannelPath) == 0; }

// FUSE paths start with "/"; the folder's own entry is ".".
std::string rel(const char* path) { return path[1] ? std::string(path + 1) : std::string("."); }

// Reads errno, so call it straight after the failed call, before anything that may overwrite it.
int fail() { return -errno; }

int result(int rc) { return rc == 0 ? 0 : -errno; }

void* fsInit(fuse_conn_info*, fuse_config* config)
{
    config->use_ino = 0;
    // Zero timeouts make the kernel ask again each time, so changes made directly in the volume
    // folder show through the mount without delay.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    // The channel has no file behind it, so its attributes are made up here: a regular file owned
    // by the serving process, with its times left at zero.
    if (isChannel(path)) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_uid = ::getuid();
        st->st_gid = ::getgid();
        st->st_size = static_cast<off_t>(state().channel->size());
        st->st_blksize = state().blockSize ? state().blockSize : 4096;
        // Counts 512-byte units, rounded up: a 2 MiB channel gives 4096.
        st->st_blocks = (st->st_size + 511) / 512;
        return 0;
    }
    // An open handle is asked through its descriptor, which still works after the file was renamed
    // or removed.
    if (fi && fi->fh != kChannelHandle)
        return result(::fstat(static_cast<int>(fi->fh), st));
    return result(::fstatat(state().root, rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int fsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    // A fresh descriptor is opened for each listing, since fdopendir() takes it over and
    // closedir() closes it; the shared root descriptor must stay open.
    const int fd = ::openat(state().root, rel(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved because close() may change errno.
        const int error = errno;
        ::close(fd);
        return -error;
    }
    const bool root = std::strcmp(path, "/") == 0;
    while (dirent* entry = ::readdir(dir)) {
        if (root && std::strcmp(entry->d_name, DREL_CHANNEL_NAME) == 0)
            continue;  // the device's channel takes the place of any file of that name
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        // Offset 0 tells FUSE that the whole listing comes in one call, which is why the offset
        // parameter is ignored. A non-zero result means the buffer takes no more.
        if (fill(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)))
            break;
    }
    ::closedir(dir);
    // Listed once, at the root only, after the loop has skipped any real entry of that name.
    if (root)
        fill(buf, DREL_CHANNEL_NAME, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int fsOpen(const char* path, fuse_file_info* fi)
{
    if (isChannel(path)) {
        // The channel's size is fixed, so truncating on open is refused just as in fsTruncate.
        if (fi->flags & O_TRUNC)
            return -EPERM;
        fi->fh = kChannelHandle;
        fi->direct_io = 1;  // every read and write reaches the channel
        fi->keep_cache = 0;
        return 0;
    }
    const int fd = ::openat(state().root, rel(path).c_str(), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return fail();
    // The handle owns the descriptor until fsRelease closes it.
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* fi)
{
    // The channel exists for as long as the mount does, so creating it can only collide.
    if (isChannel(path))
        return -EEXIST;
    const int fd = ::openat(state().root, rel(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return fail();
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fsRead(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    if (fi->fh == kChannelHandle)
        return static_cast<int>(state().channel->read(static_cast<uint64_t>(offset),
                                                      {reinterpret_cast<uint8_t*>(buf), size}));
    // pread() takes the offset from the request and leaves the descriptor's own position alone.
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? fail() : static_cast<int>(n);
}

int fsWrite(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    if (fi->fh == kChannelHandle) {
        const size_t n = state().channel->write(static_cast<uint64_t>(offset),
                                                {reinterpret_cast<const uint8_t*>(buf), size});
        // A write across the end is reported short: in a 2 MiB channel, 8192 bytes at offset
        // 2093056 return 4096. One that starts at or past the end stores nothing and becomes an
        // error instead of a zero count; an empty write still returns 0.
        return n == 0 && size > 0 ? -EFBIG : static_cast<int>(n);
    }
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? fail() : static_cast<int>(n);
}

int fsRelease(const char*, fuse_file_info* fi)
{
    // The channel's handle is a marker, not a descriptor, so there is nothing to close.
    if (fi->fh != kChannelHandle)
        ::close(static_cast<int>(fi->fh));
    return 0;
}

int fsFsync(const char*, int datasync, fuse_file_info* fi)
{
    if (fi->fh == kChannelHandle)
        return 0;  // the channel answers as it is written
    const int fd = static_cast<int>(fi->fh);
    // With datasync set, only the data and the metadata needed to read it back are flushed.
    return result(datasync ? ::fdatasync(fd) : ::fsync(fd));
}

int fsStatfs(const char*, struct statvfs* st)
{
    if (::fstatvfs(state().root, st) != 0)
        return fail();
    if (state().blockSize)
        st->f_bsize = st->f_frsize = state().blockSize;
    return 0;
}

int fsMkdir(const char* path, mode_t mode) { return result(::mkdirat(state().root, rel(path).c_str(), mode)); }

int fsUnlink(const char* path)
{
    if (isChannel(path))
        return -EPERM;
    return result(::unlinkat(state().root, rel(path).c_str(), 0));
}

int fsRmdir(const char* path) { return result(::unlinkat(state().root, rel(path).c_str(), AT_REMOVEDIR)); }

int fsRename(const char* from, const char* to, unsigned int flags)
{
    // Both ends are checked: the channel can neither be moved away nor be replaced by another
    // file.
    if (isChannel(from) || isChannel(to))
        return -EPERM;
    // renameat() has no flags, so requests such as no-replace or exchange are refused rather than
    // carried out as a plain rename.
    if (flags)
        return -EINVAL;
    return result(::renameat(state().root, rel(from).c_str(), state().root, rel(to).c_str()));
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (isChannel(path))
        return -EPERM;
    if (fi)
        return result(::ftruncate(static_cast<int>(fi->fh), size));
    const int fd = ::openat(state().root, rel(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return fail();
    // The result is turned into an error code before close() can disturb errno.
    const int rc = result(::ftruncate(fd, size));
    ::close(fd);
    return rc;
}

int fsChmod(const char* path, mode_t mode, fuse_file_info*)
{
    if (isChannel(path))
        return -EPERM;
    // Follows a link at the end of the path, unlike fsChown and fsUtimens, which act on the link
    // itself.
    return result(::fchmodat(state().root, rel(path).c_str(), mode, 0));
}

int fsChown(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    if (isChannel(path))
        return -EPERM;
    return result(::fchownat(state().root, rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int fsUtimens(const char* path, const timespec times[2], fuse_file_info*)
{
    // Accepted without storing anything, so tools that set times after writing do not fail on the
    // channel.
    if (isChannel(path))
        return 0;
    return result(::utimensat(state().root, rel(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fsAccess(const char* path, int mask)
{
    if (isChannel(path))
        return 0;
    return result(::faccessat(state().root, rel(path).c_str(), mask, 0));
}

int fsSymlink(const char* target, const char* path)
{
    if (isChannel(path))
        return -EEXIST;
    // The target text is stored as given; only the link's own path is taken relative to the volume
    // folder.
    return result(::symlinkat(target, state().root, rel(path).c_str()));
}

int fsReadlink(const char* path, char* buf, size_t size)
{
    if (size == 0)
        return -EINVAL;
    // readlinkat() adds no terminator, so one byte is kept for it: a 20-character target in an
    // 8-byte buffer comes back as 7 characters and a NUL. The size check above keeps the
    // subtraction from wrapping.
    const ssize_t n = ::readlinkat(state().root, rel(path).c_str(), buf, size - 1);
    if (n < 0)
        return fail();
    buf[n] = '\0';
    return 0;
}

fuse_operations makeOperations()
{
    // Operations left null get libfuse's own answer; hard links, for example, are refused as not
    // implemented.
    fuse_operations ops{};
    ops.init = fsInit;
    ops.getattr = fsGetattr;
    ops.readdir = fsReaddir;
    ops.open = fsOpen;
    ops.create = fsCreate;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.release = fsRelease;
    ops.fsync = fsFsync;
    ops.statfs = fsStatfs;
    ops.mkdir = fsMkdir;
    ops.unlink = fsUnlink;
    ops.rmdir = fsRmdir;
    ops.rename = fsRename;
    ops.truncate = fsTruncate;
    ops.chmod = fsChmod;
    ops.chown = fsChown;
    ops.utimens = fsUtimens;
    ops.access = fsAccess;
    ops.symlink = fsSymlink;
    ops.readlink = fsReadlink;
    return ops;
}

}  // namespace

const fuse_operations& drelFsOperations()
{
    // Built once, on the first call, and shared by later mounts; what differs per mount lives in
    // State.
    static const fuse_operations ops = makeOperations();
    return ops;
}

}  // namespace sim::drel
