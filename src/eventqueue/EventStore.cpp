/*
 * Keeps each event as a file of its own, named by its ID, in one folder, and reads that folder
 * afresh for each listing or retrieval instead of holding an index in memory. A write fills and
 * flushes a temporary file, then moves it to the event's name without replacing, so a reader finds
 * under that name either nothing or a whole event. A listing works out each expiry from the file's
 * date plus the lifetime, and clears temporary files that other processes left. Paths are built
 * from IDs, so methods that take one check it with isPlainEventID before they touch the file.
 * Asynchronous jobs work on copies of the store.
 */
#include "eventqueue/EventStore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <atomic>
#include <charconv>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/filemanager/SystemFolders.h"
#include "platform/files/Files.h"
#include "telemetryevents/VorcastLog.h"

namespace quiven {

namespace {

using platform::dispatch::Queue;
using platform::dispatch::QoS;

// Common Linux file systems allow 255 bytes in a file name, so this leaves 55 for the dot and the
// extension.
constexpr size_t kMaxIDBytes = 200;
// An event ID cannot begin with a dot, so a temporary name never equals an event's file name.
constexpr std::string_view kTempPrefix = ".evt-tmp-";

std::string errText(int errnum) { return std::system_category().message(errnum); }

// Cuts to whole microseconds: 1999 ns becomes 1 µs.
Date toDate(int64_t seconds, uint32_t nanoseconds)
{
    return Date(std::chrono::seconds(seconds)) + std::chrono::microseconds(nanoseconds / 1000);
}

// Rounds to the nearest microsecond, so 1.5 s gives 1500000. The TTL must be finite and its
// product must fit in 64 bits.
std::chrono::microseconds lifetime(double ttl)
{
    return std::chrono::microseconds(std::llround(ttl * 1e6));
}

// Creates the folder and its parents; an existing folder is no error.
std::expected<void, VorcastError> makeFolders(const std::string& path)
{
    // The search starts at 1 to skip a leading slash: "/a/b" makes "/a", then "/a/b".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(VorcastError::fileSystem(errno, "mkdir " + part));
        if (slash == std::string::npos)
            return {};
    }
}

// The error is the errno value of the failed call. An empty file is a success with an empty
// string.
std::expected<std::string, int> readWhole(const std::string& path)
{
    // A symbolic link under an event's name fails with ELOOP instead of being followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::unexpected(errno);
    std::string out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return std::unexpected(err);
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return out;
}

// The pid separates processes and the atomic counter separates threads and stores within one. The
// listing reads the pid back through tempOwner.
std::string tempName()
{
    static std::atomic<uint64_t> counter{0};
    return fmt::format("{}{}-{}", kTempPrefix, ::getpid(), counter.fetch_add(1));
}

// The pid a temporary file's name carries; -1 when it carries none (a number too large for one
// included: no live writer wrote it).
long tempOwner(std::string_view name)
{
    // The caller must have checked that the name starts with kTempPrefix. ".evt-tmp-4711-3" gives
    // 4711, while ".evt-tmp-4711" gives -1 for want of the second "-".
    name.remove_prefix(kTempPrefix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The error test comes first because front() needs a non-empty view, and from_chars fails on
    // an empty one. The "-" test is needed because from_chars accepts negative numbers.
    if (error != std::errc() || name.front() == '-' || end == name.data() + name.size() || *end != '-')
        return -1;
    return pid;
}

}  // namespace

// An empty clock means the system's, and an empty date reader means entryDate. The folder is not
// created here; at() does that first.
EventStore::EventStore(std::string folder, double eventTTL, Clock clock, DateReader dateOf)
    : folder_(std::move(folder)), eventTTL_(eventTTL),
      clock_(clock ? std::move(clock) : platform::dispatch::TimeSource::system()),
      dateOf_(dateOf ? std::move(dateOf) : DateReader(&EventStore::entryDate))
{
}

std::expected<EventStore, VorcastError> EventStore::make(double eventTTL, Clock clock)
{
    const auto support = platform::filemanager::applicationSupportDirectory();
    if (!support)
        return std::unexpected(VorcastError::doesNotExist());
    // An empty identifier is refused, as the store would otherwise land directly in the support
    // directory, where programs without one would share it.
    const std::string identifier = platform::bundle::main().identifier;
    if (identifier.empty())
        return std::unexpected(VorcastError::bundleID());
    return at(*support + "/" + identifier + "/event_store", eventTTL, std::move(clock));
}

std::expected<EventStore, VorcastError> EventStore::at(std::string folder, double eventTTL, Clock clock,
                                                       DateReader dateOf)
{
    // "/data/store//" becomes "/data/store"; the size test keeps "/" itself.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (auto made = makeFolders(folder); !made)
        return std::unexpected(made.error());
    return EventStore(std::move(folder), eventTTL, std::move(clock), std::move(dateOf));
}

// Refusing "/" and a leading dot keeps a path built from the ID inside the store's folder and
// clear of "..".
bool EventStore::isPlainEventID(std::string_view id)
{
    if (id.empty() || id.size() > kMaxIDBytes || id.front() == '.')
        return false;
    for (const char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '.' || c == ':' || c == '+' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

std::string EventStore::eventPath(std::string_view eventID) const
{
    return fmt::format("{}/{}.{}", folder_, eventID, eventFileExt);
}

std::string EventStore::fileURL(const std::string& path) { return "file://" + path; }

// True means this call stored the event, false that the same bytes were already there. Either is
// returned only after the folder is flushed.
std::expected<bool, VorcastError> EventStore::writeEvent(const std::string& eventID, std::string_view data) const
{
    const std::string path = eventPath(eventID);
    auto failed = [&](VorcastError error) -> std::expected<bool, VorcastError> {
        vorcastLog().log(fmt::format("Writing event (ID: {}) to {} failed: {}", eventID, fileURL(path),
                                     error.localizedDescription()));
        return std::unexpected(std::move(error));
    };
    if (!isPlainEventID(eventID))
        return failed(VorcastError::invalidEventID(eventID));

    // The temporary file sits in the store's own folder because a rename cannot cross file
    // systems.
    const std::string temp = folder_ + "/" + tempName();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(VorcastError::fileSystem(errno, "open"));
    // The contents are flushed before the move; otherwise a crash could leave the event's name on
    // an incomplete file.
    const bool whole = platform::files::writeAll(fd, data.data(), data.size()) == 0 && ::fsync(fd) == 0;
    const int writeErr = errno;
    // close stands first in the condition so that it runs even after a failed write. The write's
    // error then takes precedence over one from close.
    if (::close(fd) != 0 || !whole) {
        const int err = whole ? errno : writeErr;
        ::unlink(temp.c_str());
        return failed(VorcastError::fileSystem(err, "write"));
    }
    // Into place without replacing: an ID already stored keeps its file.
    bool wrote = true;
    // The kernel checks and moves in one step, so of two writers of the same ID one succeeds and
    // the other gets EEXIST.
    int moved = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link refuses an existing name alike.
        moved = ::link(temp.c_str(), path.c_str());
        // After a link the temporary name is a second name for the file, or of no use, so it goes.
        // errno is restored because the test below relies on it.
        if (moved == 0 || errno == EEXIST) {
            const int err = errno;
            ::unlink(temp.c_str());
            errno = err;
        }
    }
    if (moved != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        if (err != EEXIST)
            return failed(VorcastError::fileSystem(err, "rename"));
        // Equal bytes count as a repeated submission; different bytes are a collision, and the
        // stored file stays as it was.
        const auto stored = readWhole(path);
        if (!stored)
            return failed(VorcastError::fileSystem(stored.error(), "read"));
        if (*stored != data)
            return failed(VorcastError::eventIDCollision(eventID));
        wrote = false;  // the same event, stored once; the flush below makes its writer's rename durable too
    }
    // Each writer flushes for itself: the file system's journal already lets flushes that arrive
    // together share one commit, and returns at once for a change an earlier commit made durable.
    if (const int err = platform::files::flushFolder(folder_))
        return failed(VorcastError::fileSystem(err, "fsync of the store folder"));
    return wrote;
}

// A file that is already gone is an error too, logged and returned as ENOENT.
std::expected<void, VorcastError> EventStore::removeEvent(const std::string& eventID) const
{
    const std::string path = eventPath(eventID);
    std::optional<VorcastError> error;
    if (!isPlainEventID(eventID))
        error = VorcastError::invalidEventID(eventID);
    else if (::unlink(path.c_str()) != 0)
        error = VorcastError::fileSystem(errno, "unlink");
    if (!error)
        return {};
    vorcastLog().log(fmt::format("Removing event (ID: {}) from {} failed: {}", eventID, fileURL(path),
                                 error->localizedDescription()));
    return std::unexpected(*error);
}

// Moves the file out of the event's path, so later listings and retrievals no longer meet it. A
// file set aside earlier under the same ID is replaced.
std::expected<void, VorcastError> EventStore::setAside(const std::string& eventID) const
{
    const std::string path = eventPath(eventID);
    const std::string folder = setAsideFolder();
    const std::string target = folder + "/" + eventID + "." + std::string(eventFileExt);
    std::optional<VorcastError> error;
    if (!isPlainEventID(eventID))
        error = VorcastError::invalidEventID(eventID);
    else if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        error = VorcastError::fileSystem(errno, "mkdir");
    else if (::rename(path.c_str(), target.c_str()) != 0)
        error = VorcastError::fileSystem(errno, "rename");
    if (error) {
        vorcastLog().log(fmt::format("Setting event (ID: {}) aside from {} failed: {}", eventID, fileURL(path),
                                     error->localizedDescription()));
        return std::unexpected(*error);
    }
    vorcastLog().log(fmt::format("Event (ID: {}) cannot be read; its file is kept at {}.", eventID, fileURL(target)));
    return {};
}

// stx_mask tells which dates the file system really supplied. The creation date is preferred, the
// modification date stands in for it, and ENODATA reports that neither exists.
std::expected<Date, VorcastError> EventStore::entryDate(const std::string& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::unexpected(VorcastError::fileSystem(errno, "statx"));
    if (sx.stx_mask & STATX_BTIME)
        return toDate(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    if (sx.stx_mask & STATX_MTIME)
        return toDate(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    return std::unexpected(VorcastError::fileSystem(ENODATA, "statx"));
}

// Headers come in directory order, not by age. A folder that cannot be opened gives an empty list,
// just as an empty store does.
std::vector<EventStore::EventHeader> EventStore::listEventsNow(std::vector<std::string>* expired) const
{
    std::vector<EventHeader> headers;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) {
        vorcastLog().log(fmt::format("Listing events in {} failed: {}.", fileURL(folder_), errText(errno)));
        return headers;
    }
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(clock_->wallNow());
    const auto ttl = lifetime(eventTTL_);
    const std::string ext = "." + std::string(eventFileExt);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(kTempPrefix)) {
            // A write that never finished: its process is gone (a live writer is this one).
            const long owner = tempOwner(name);
            // This process's own temporary file may belong to a write in progress. An owner of -1
            // equals no pid, so names without a readable one are removed as well.
            if (owner != long(::getpid()))
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
            continue;
        }
        // A name that is only the extension has no ID, hence "<=".
        if (name.size() <= ext.size() || !name.ends_with(ext))
            continue;
        const std::string id(name.substr(0, name.size() - ext.size()));
        const std::string path = folder_ + "/" + std::string(name);
        if (!isPlainEventID(id)) {
            vorcastLog().log(fmt::format("Skipping event file {}: its name is no event ID.", fileURL(path)));
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            continue;
        const auto created = dateOf_(path);
        if (!created) {
            vorcastLog().log(fmt::format("Skipping event file {}: its creation date cannot be read: {}.", fileURL(path),
                                         created.error().localizedDescription()));
            continue;
        }
        // An event exactly as old as the lifetime is still listed: with 60 s and a file from
        // 12:00:00, it expires in the list one microsecond after 12:01:00.
        if (now - *created > ttl) {
            // Expired IDs are only reported here; listEvents removes their files.
            if (expired)
                expired->push_back(id);
            continue;
        }
        headers.push_back({id, *created + ttl});
    }
    ::closedir(dir);
    return headers;
}

// The completion runs on the global utility queue and does not wait for the removal of expired
// files, which happens even when the completion is empty.
void EventStore::listEvents(std::function<void(std::vector<EventHeader>)> completion) const
{
    Queue::global(QoS::Utility).async([store = *this, completion = std::move(completion)] {
        std::vector<std::string> expired;
        auto headers = store.listEventsNow(&expired);
        if (!expired.empty())
            Queue::global(QoS::Background).async([store, expired = std::move(expired)] {
                for (const auto& id : expired)
                    Queue::global(QoS::Utility).async([store, id] { (void)store.removeEvent(id); });
            });
        if (completion)
            completion(std::move(headers));
    });
}

// The result is ordered by ID, not by request, and leaves out IDs that could not be read.
std::map<std::string, std::string> EventStore::retrieveEvents(const std::vector<std::string>& eventIDs,
                                                              std::vector<std::string>* unreadable) const
{
    std::map<std::string, std::string> out;
    for (const auto& id : eventIDs) {
        const std::string path = eventPath(id);
        // EINVAL stands for a refused ID, whose path is never opened.
        std::expected<std::string, int> bytes = std::unexpected(EINVAL);
        if (isPlainEventID(id))
            bytes = readWhole(path);
        if (!bytes) {
            // Matters when an ID is asked for twice: if the second read fails, the bytes of the
            // first are dropped.
            out.erase(id);
            vorcastLog().log(fmt::format("Retrieving event {} failed: {}.", fileURL(path), errText(bytes.error())));
            // A missing file or a refused ID leaves nothing to set aside, so only other errors,
            // such as EACCES, are reported to the caller.
            if (unreadable && bytes.error() != ENOENT && bytes.error() != EINVAL)
                unreadable->push_back(id);
            continue;
        }
        out[id] = std::move(*bytes);
    }
    return out;
}

}  // namespace quiven
