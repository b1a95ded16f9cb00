#include "platform/oslog/OSLog.h"
#include "platform/jsondepth/JsonDepth.h"

#include "platform/oslog/Immortal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

namespace platform::oslog {

struct ScopedCapture::State {
    mutable std::mutex mutex;
    std::vector<Record> records;
};

namespace {

constexpr uintmax_t kRotateBytes = 8u << 20;

struct Global {
    std::mutex mutex;
    std::string bundleId;
    std::optional<std::string> storeDir;
    std::vector<ScopedCapture::State*> captures;
};

Global& global()
{
    // Never destroyed: pool threads (a finished child process's handler, say) may still write a
    // line while the process's static objects are being destroyed at exit.
    static Immortal<Global> g;
    return *g;
}

// The executable's name, read once: it is the same for the life of the process image.
const std::string& programName()
{
    static const Immortal<std::string> name([] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string("unknown") : exe.filename().string();
    }());
    return *name;
}

std::string defaultStoreDirectory()
{
    if (const char* dir = std::getenv("QUIVEN_LOG_DIR"); dir && *dir)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::string(state) + "/quiven/log";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/quiven/log";
    return {};
}

bool stderrWanted()
{
    static const bool wanted = [] {
        const char* v = std::getenv("QUIVEN_LOG_STDERR");
        if (v)
            return std::string_view(v) == "1";
        return isatty(STDERR_FILENO) == 1;
    }();
    return wanted;
}

// The store lines this thread holds within a ScopedBatch, for the folder they go to. The
// thread's part is trivially destructible, so a line logged on a thread after its thread-local
// objects ended (at exit) finds no batch rather than a destroyed one.
struct HeldLines {
    std::string dir;
    std::string lines;
};
struct ThreadBatch {
    int depth = 0;
    HeldLines* held = nullptr;  // while depth > 0
};
thread_local ThreadBatch tBatch;

// This process's id, asked of the kernel once and again in a forked child: every line carries
// it, and the call is a system call each time.
pid_t processId()
{
    static std::atomic<pid_t> cached{0};
    static std::once_flag registered;
    // A forked child's copy of the held lines is its parent's to write.
    std::call_once(registered, [] {
        ::pthread_atfork(nullptr, nullptr, [] {
            cached.store(0);
            if (tBatch.held)
                tBatch.held->lines.clear();
        });
    });
    pid_t pid = cached.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        cached.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

int64_t toMillis(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The text as a JSON string, as the JSON library writes it (UTF-8 kept, invalid bytes
// replaced). Plain printable ASCII, which nearly every line is, is copied here in runs; any
// other byte leaves the whole text to the library.
void appendQuoted(std::string& out, std::string_view value)
{
    // 0: copied as it is; 1: '"' or '\\', copied after a backslash; 2: for the library.
    static constexpr auto kClass = [] {
        std::array<uint8_t, 256> c{};
        for (int u = 0; u < 256; ++u)
            c[u] = u < 0x20 || u >= 0x7f ? 2 : u == '"' || u == '\\' ? 1 : 0;
        return c;
    }();
    const size_t start = out.size();
    out += '"';
    size_t from = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const uint8_t cls = kClass[static_cast<unsigned char>(value[i])];
        if (cls == 0)
            continue;
        if (cls == 2) {
            out.resize(start);
            out += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
        out.append(value.substr(from, i - from));
        out += '\\';
        from = i;
    }
    out.append(value.substr(from));
    out += '"';
}

// What one line of the store holds; the texts are the caller's.
struct LineFields {
    std::chrono::system_clock::time_point time;
    std::string_view subsystem, category, process, sender, message;
    Type type = Type::Default;
    int64_t pid = 0;
};

void appendNumber(std::string& out, int64_t value)
{
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A record as one line of the store, appended to `out`: the object {"category", "message",
// "pid", "process", "sender", "subsystem", "time", "type"} with its keys in that order, written
// out directly, as a line is written for every log call; the texts are escaped as the JSON
// library writes them.
void appendStoreLine(std::string& out, const LineFields& r)
{
    out.reserve(out.size() + 160 + r.message.size() + r.process.size() + r.sender.size());
    auto text = [&out](const char* key, std::string_view value) {
        out += key;
        appendQuoted(out, value);
    };
    text("{\"category\":", r.category);
    text(",\"message\":", r.message);
    out += ",\"pid\":";
    appendNumber(out, r.pid);
    text(",\"process\":", r.process);
    text(",\"sender\":", r.sender);
    text(",\"subsystem\":", r.subsystem);
    out += ",\"time\":";
    appendNumber(out, toMillis(r.time));
    text(",\"type\":", typeName(r.type));
    out += "}\n";
}

std::optional<Record> fromJson(const std::string& line)
{
    auto parsed = platform::jsondepth::parseJson(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const nlohmann::json& j = *parsed;
    try {
        Record r;
        r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(j.at("time").get<int64_t>()));
        r.subsystem = j.at("subsystem").get<std::string>();
        r.category = j.at("category").get<std::string>();
        auto type = typeFromName(j.at("type").get<std::string>());
        if (!type)
            return std::nullopt;
        r.type = *type;
        r.process = j.value("process", "");
        r.sender = j.value("sender", "");
        r.pid = j.value("pid", int64_t{0});
        r.message = j.at("message").get<std::string>();
        return r;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// The store file this process appends to, held open from one line to the next: opening the
// folder and the file again for every line cost more than writing it, and some work logs a line
// for each of hundreds of objects. It is opened again when the folder changes, and when the
// path names another file than the one held (another process rotated it, or it was removed),
// and in a forked child, whose lock on a shared file would not keep its parent out.
//
// Whether the path still names the file is learnt from an inotify watch on the file and on its
// folder: a move, a removal or a link-count change of either queues an event before the call
// that made it returns, so reading the (usually empty) queue costs a line far less than a stat
// of the path. The path is still looked at after every `kCheckBytes` written, for a folder
// above the store's that moved, and on every line when no watch could be set. The file's size,
// which decides the rotation, is this process's count of its own lines between those looks.
struct HeldStore {
    static constexpr off_t kCheckBytes = 64 << 10;

    std::mutex mutex;
    std::string dir;
    std::string path;
    pid_t pid = 0;
    int fd = -1;
    int watch = -1;  // inotify descriptor; -1: the path is looked at for every line
    ino_t ino = 0;
    dev_t dev = 0;
    off_t size = 0;         // the file's size when last looked at, plus what this process wrote since
    off_t sinceCheck = 0;   // bytes written since the path was last looked at

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        // A forked child shares its parent's inotify queue: it only closes its own descriptor,
        // which leaves the parent's watches in place.
        if (watch >= 0)
            ::close(watch);
        watch = -1;
    }
    bool open(const std::string& folder)
    {
        close();
        const std::string file = folder + "/unified.jsonl";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            close();
            return false;
        }
        dir = folder;
        path = file;
        pid = processId();
        ino = st.st_ino;
        dev = st.st_dev;
        size = st.st_size;
        sinceCheck = 0;
        startWatch();
        return true;
    }
    // The file is watched through its descriptor, so that the watch is on the file held even
    // when the path changed in between; the folder by its path.
    void startWatch()
    {
        watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0)
            return;
        constexpr uint32_t kGone = IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB;
        const std::string held = "/proc/self/fd/" + std::to_string(fd);
        if (::inotify_add_watch(watch, held.c_str(), kGone) < 0 ||
            ::inotify_add_watch(watch, dir.c_str(), kGone | IN_ONLYDIR) < 0) {
            ::close(watch);
            watch = -1;
        }
    }
    // Whether something moved or removed the file or its folder since the last call.
    bool touched()
    {
        if (watch < 0)
            return true;
        alignas(struct inotify_event) char events[1024];
        bool any = false;
        while (::read(watch, events, sizeof events) > 0)
            any = true;
        return any;
    }
    // Whether the path still names the file held; its size in `size` when it does.
    bool current(off_t* size = nullptr) const
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || st.st_ino != ino || st.st_dev != dev)
            return false;
        if (size)
            *size = st.st_size;
        return true;
    }
};

HeldStore& heldStore()
{
    // Written to by pool threads until the process ends.
    static Immortal<HeldStore> h;
    return *h;
}

// Appends one line. It goes out in one write to a file opened for appending, which the kernel
// keeps whole beside the lines of other processes; only a rotation takes the file's lock, so
// that it happens once.
void appendToStore(const std::string& dir, const std::string& line)
{
    HeldStore& held = heldStore();
    std::lock_guard lock(held.mutex);
    if ((held.fd < 0 || held.dir != dir || held.pid != processId()) && !held.open(dir))
        return;
    // Rotated or removed since it was opened: the line goes to the file the path names now.
    if (held.touched() || held.sinceCheck >= HeldStore::kCheckBytes) {
        if (!held.current(&held.size) && !held.open(dir))
            return;
        held.sinceCheck = 0;
    }
    if (static_cast<uintmax_t>(held.size) > kRotateBytes && ::flock(held.fd, LOCK_EX) == 0) {
        // Another process may have rotated already: only the file the path still names is moved.
        const bool mine = held.current(&held.size) && static_cast<uintmax_t>(held.size) > kRotateBytes;
        if (mine) {
            std::error_code ec;
            std::filesystem::rename(held.path, dir + "/unified.1.jsonl", ec);
        }
        ::flock(held.fd, LOCK_UN);
        if ((mine || !held.current(&held.size)) && !held.open(dir))
            return;
    }
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(held.fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    held.size += static_cast<off_t>(line.size() - left);
    held.sinceCheck += static_cast<off_t>(line.size() - left);
}

void flushBatch()
{
    HeldLines& held = *tBatch.held;
    if (held.lines.empty())
        return;
    appendToStore(held.dir, held.lines);
    held.lines.clear();
}

// Holds the line when a batch is open on this thread, else writes it. An error or a fault,
// which a crash may follow, goes out at once, after what is held.
void store(const std::string& dir, const LineFields& fields)
{
    constexpr size_t kBatchBytes = 64 << 10;
    if (!tBatch.held) {
        std::string line;
        appendStoreLine(line, fields);
        appendToStore(dir, line);
        return;
    }
    HeldLines& held = *tBatch.held;
    if (held.dir != dir) {
        flushBatch();
        held.dir = dir;
    }
    appendStoreLine(held.lines, fields);
    if (fields.type == Type::Error || fields.type == Type::Fault || held.lines.size() >= kBatchBytes)
        flushBatch();
}

}  // namespace


std::string_view typeName(Type type)
{
    switch (type) {
    case Type::Default: return "default";
    case Type::Info: return "info";
    case Type::Debug: return "debug";
    case Type::Error: return "error";
    case Type::Fault: return "fault";
    }
    return "default";
}

std::optional<Type> typeFromName(std::string_view name)
{
    for (Type t : {Type::Default, Type::Info, Type::Debug, Type::Error, Type::Fault})
        if (typeName(t) == name)
            return t;
    return std::nullopt;
}

Log::Log(std::string subsystem, std::string category, std::string sender)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), sender_(std::move(sender))
{
}

void Log::write(Type type, std::string_view message) const
{
    LineFields line;
    line.time = std::chrono::system_clock::now();
    line.subsystem = subsystem_;
    line.category = category_;
    line.type = type;
    line.message = message;
    line.pid = processId();
    line.process = programName();
    line.sender = sender_.empty() ? line.process : std::string_view(sender_);

    std::string dir;
    {
        auto& g = global();
        std::lock_guard lock(g.mutex);
        if (!g.captures.empty()) {
            Record r;
            r.time = line.time;
            r.subsystem = subsystem_;
            r.category = category_;
            r.type = type;
            r.process = line.process;
            r.sender = line.sender;
            r.pid = line.pid;
            r.message = std::string(message);
            for (ScopedCapture::State* st : g.captures) {
                std::lock_guard cl(st->mutex);
                st->records.push_back(r);
            }
        }
        dir = g.storeDir ? *g.storeDir : defaultStoreDirectory();
    }
    if (stderrWanted()) {
        std::string text = std::string(typeName(type)) + " " + subsystem_ + " [" + category_ + "] ";
        text.append(message);
        text += "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    if (!dir.empty())
        store(dir, line);
}

ScopedBatch::ScopedBatch()
{
    if (tBatch.depth++ == 0)
        tBatch.held = new HeldLines;
}

ScopedBatch::~ScopedBatch()
{
    if (--tBatch.depth > 0)
        return;
    flushBatch();
    delete tBatch.held;
    tBatch.held = nullptr;
}

std::string mainBundleIdentifier()
{
    auto& g = global();
    std::lock_guard lock(g.mutex);
    return g.bundleId.empty() ? std::string("com.quiven") : g.bundleId;
}

void setMainBundleIdentifier(std::string identifier)
{
    auto& g = global();
    std::lock_guard lock(g.mutex);
    g.bundleId = std::move(identifier);
}

std::string storeDirectory()
{
    auto& g = global();
    std::lock_guard lock(g.mutex);
    return g.storeDir ? *g.storeDir : defaultStoreDirectory();
}

void setStoreDirectory(std::string directory)
{
    auto& g = global();
    std::lock_guard lock(g.mutex);
    g.storeDir = std::move(directory);
}

std::vector<Record> query(const Query& q)
{
    std::vector<Record> out;
    const std::string dir = storeDirectory();
    if (dir.empty())
        return out;
    for (const char* name : {"/unified.1.jsonl", "/unified.jsonl"}) {
        std::ifstream in(dir + name);
        std::string line;
        while (std::getline(in, line)) {
            auto r = fromJson(line);
            if (!r)
                continue;
            if (q.since && r->time < *q.since)
                continue;
            if (q.subsystem && r->subsystem != *q.subsystem)
                continue;
            if (q.sender && r->sender != *q.sender)
                continue;
            if (q.process && r->process != *q.process)
                continue;
            if (q.minimumType && r->type != *q.minimumType)
                continue;
            out.push_back(std::move(*r));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    return out;
}

ScopedCapture::ScopedCapture() : state_(new State)
{
    auto& g = global();
    std::lock_guard lock(g.mutex);
    g.captures.push_back(state_);
}

ScopedCapture::~ScopedCapture()
{
    {
        auto& g = global();
        std::lock_guard lock(g.mutex);
        std::erase(g.captures, state_);
    }
    delete state_;
}

std::vector<Record> ScopedCapture::records() const
{
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

bool ScopedCapture::contains(std::string_view text) const
{
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->records.begin(), state_->records.end(),
                       [&](const Record& r) { return r.message.find(text) != std::string::npos; });
}

void ScopedCapture::clear()
{
    std::lock_guard lock(state_->mutex);
    state_->records.clear();
}

}  // namespace platform::oslog
