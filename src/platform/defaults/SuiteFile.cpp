/*
 * Reads, replaces and deletes a suite's JSON file. Readers take no lock: they open the file and
 * read that one inode to the end, whatever is renamed over it meanwhile. Writers go through
 * lock(), then read, edit and write a temporary file that takes the suite's place. Each snapshot
 * carries the stamp of the very file its contents came from, which lets a caller tell later with
 * one stat() whether it is out of date.
 */
#include "platform/defaults/SuiteFile.h"
#include "platform/jsondepth/JsonDepth.h"

#include "platform/files/Files.h"
#include "platform/oslog/OSLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform::defaults {

namespace {

FileStamp stampOf(const struct stat& st)
{
    // Seconds and nanoseconds join in one number: 5 s and 20 ns give 5000000020.
    return {true, st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Closes its descriptor on every return path. For the lock file that also releases the flock.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

SuiteFile::SuiteFile(std::string directory, std::string suite)
    : directory_(std::move(directory)), suite_(std::move(suite)), path_(directory_ + "/" + suite_ + ".json")
{
}

FileStamp SuiteFile::stamp() const
{
    struct stat st {};
    // A missing file gives the default stamp. Two such stamps are equal, so a file that stays
    // absent does not look changed.
    if (::stat(path_.c_str(), &st) != 0)
        return {};
    return stampOf(st);
}

SuiteFile::Snapshot SuiteFile::read() const
{
    return readPath();
}

SuiteFile::Snapshot SuiteFile::readPath() const
{
    Snapshot snap;
    Fd f{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) {
        // A missing file is an empty suite, not a damaged one. The corruption texts start with a
        // verb because the log messages put "suite file" and the path before them.
        if (errno != ENOENT)
            snap.corruption = std::string("cannot be opened: ") + std::strerror(errno);
        return snap;
    }
    struct stat st {};
    // Asks the open descriptor, not the path: after a rename the path could name a newer file than
    // the one read here.
    if (::fstat(f.fd, &st) != 0) {
        snap.corruption = std::string("cannot be examined: ") + std::strerror(errno);
        return snap;
    }
    snap.stamp = stampOf(st);
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            snap.corruption = std::string("cannot be read: ") + std::strerror(errno);
            return snap;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    auto j = platform::jsondepth::parseJson(text);
    if (!j)
        snap.corruption = text.empty() ? "is empty" : "is " + j.error().message;
    else if (!j->is_object())
        snap.corruption = "does not hold a JSON object";
    else
        snap.object = std::move(*j);
    return snap;
}

int SuiteFile::lock(int& fd) const
{
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec)
        return ec.value();
    // A separate file, because a lock on the suite file would stay with the old inode once a
    // rename replaces it. It is left in place after use, since deleting it could let two writers
    // lock different inodes.
    const std::string lockPath = path_ + ".lock";
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // Saved first because close() may change errno. The descriptor is then reset so that
            // the caller's Fd does not close it a second time.
            int e = errno;
            ::close(fd);
            fd = -1;
            return e;
        }
    }
    return 0;
}

int SuiteFile::update(const std::function<bool(nlohmann::json&)>& change, Snapshot& result)
{
    // Declared first, therefore destroyed last: the lock is held until the new file is in place
    // and the temporary descriptor is closed.
    Fd lockFd;
    if (int e = lock(lockFd.fd))
        return e;
    // Checked before the read, as opening a FIFO would block with the lock held. A missing path
    // passes and is created below.
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    Snapshot current = readPath();
    // A copy, so that the contents read can be returned as they were when the change declines,
    // even if it edited its object.
    nlohmann::json object = current.object;
    if (!change(object)) {
        result = std::move(current);
        return 0;
    }
    if (current.corruption && current.stamp.exists) {
        // Keep what could not be read, for whoever wants to recover it by hand.
        std::error_code ec;
        std::filesystem::rename(path_, path_ + ".corrupt", ec);
        oslog::Log(oslog::mainBundleIdentifier(), "defaults", "defaults")
            .error("defaults: suite file " + path_ + " " + *current.corruption + "; kept as " + path_ +
                   ".corrupt and replaced by this write");
    }

    // In the same folder as the target, since rename() works only within one file system.
    // mkostemp() writes the chosen name back into tmpl.
    std::string tmpl = path_ + ".XXXXXX";
    Fd tmp{::mkostemp(tmpl.data(), O_CLOEXEC)};
    if (tmp.fd < 0)
        return errno;
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw instead.
    std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    int e = files::writeAll(tmp.fd, text.data(), text.size());
    if (!e && ::fchmod(tmp.fd, 0600) != 0)
        e = errno;
    // Flushed before the rename; otherwise a power loss could leave the suite's name on a file
    // whose contents never reached the disk.
    if (!e && ::fsync(tmp.fd) != 0)
        e = errno;
    // Taken before the rename, which keeps inode, size and modification time. Afterwards the path
    // could already belong to another writer.
    struct stat st {};
    if (!e && ::fstat(tmp.fd, &st) != 0)
        e = errno;
    if (!e && ::rename(tmpl.c_str(), path_.c_str()) != 0)
        e = errno;
    if (e) {
        ::unlink(tmpl.c_str());
        return e;
    }
    (void)files::flushFolder(directory_);  // the file is in place; a failed flush of its folder fails nothing
    result.object = std::move(object);
    result.stamp = stampOf(st);
    result.corruption.reset();
    return 0;
}

int SuiteFile::remove()
{
    Fd lockFd;
    if (int e = lock(lockFd.fd))
        return e;
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    // An absent file is the wanted result, so ENOENT counts as success.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

}  // namespace platform::defaults
