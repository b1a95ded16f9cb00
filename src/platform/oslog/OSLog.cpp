#include "platform/oslog/OSLog.h"

#include "platform/oslog/Immortal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    std::string process;
};

Global& global()
{
    // Never destroyed: pool threads (a finished child process's handler, say) may still write a
    // line while the process's static objects are being destroyed at exit.
    static Immortal<Global> g;
    return *g;
}

std::string processName()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("unknown") : exe.filename().string();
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

int64_t toMillis(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// A record as one line of the store: the object {"category", "message", "pid", "process",
// "sender", "subsystem", "time", "type"} with its keys in that order, written out directly, as
// a line is written for every log call; the texts are escaped as the JSON library writes them.
std::string storeLine(const Record& r)
{
    std::string line;
    line.reserve(160 + r.message.size());
    auto text = [&line](const char* key, std::string_view value) {
        line += key;
        line += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    text("{\"category\":", r.category);
    text(",\"message\":", r.message);
    line += ",\"pid\":" + std::to_string(r.pid);
    text(",\"process\":", r.process);
    text(",\"sender\":", r.sender);
    text(",\"subsystem\":", r.subsystem);
    line += ",\"time\":" + std::to_string(toMillis(r.time));
    text(",\"type\":", typeName(r.type));
    line += "}\n";
    return line;
}

std::optional<Record> fromJson(const std::string& line)
{
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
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
struct HeldStore {
    std::mutex mutex;
    std::string dir;
    pid_t pid = 0;
    int fd = -1;
    ino_t ino = 0;
    dev_t dev = 0;

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool open(const std::string& folder, const std::string& path)
    {
        close();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            close();
            return false;
        }
        dir = folder;
        pid = ::getpid();
        ino = st.st_ino;
        dev = st.st_dev;
        return true;
    }
    // Whether the path still names the file held; its size in `size` when it does.
    bool current(const std::string& path, off_t* size = nullptr) const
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
    const std::string path = dir + "/unified.jsonl";
    if ((held.fd < 0 || held.dir != dir || held.pid != ::getpid()) && !held.open(dir, path))
        return;
    // Rotated or removed since it was opened: the line goes to the file the path names now.
    off_t size = 0;
    if (!held.current(path, &size)) {
        if (!held.open(dir, path))
            return;
        struct stat st {};
        size = ::fstat(held.fd, &st) == 0 ? st.st_size : 0;
    }
    if (static_cast<uintmax_t>(size) > kRotateBytes && ::flock(held.fd, LOCK_EX) == 0) {
        // Another process may have rotated already: only the file the path still names is moved.
        const bool mine = held.current(path, &size) && static_cast<uintmax_t>(size) > kRotateBytes;
        if (mine) {
            std::error_code ec;
            std::filesystem::rename(path, dir + "/unified.1.jsonl", ec);
        }
        ::flock(held.fd, LOCK_UN);
        if ((mine || !held.current(path)) && !held.open(dir, path))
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
    Record r;
    r.time = std::chrono::system_clock::now();
    r.subsystem = subsystem_;
    r.category = category_;
    r.type = type;
    r.message = std::string(message);
    r.pid = ::getpid();

    std::string dir;
    {
        auto& g = global();
        std::lock_guard lock(g.mutex);
        if (g.process.empty())
            g.process = processName();
        r.process = g.process;
        r.sender = sender_.empty() ? g.process : sender_;
        for (ScopedCapture::State* st : g.captures) {
            std::lock_guard cl(st->mutex);
            st->records.push_back(r);
        }
        dir = g.storeDir ? *g.storeDir : defaultStoreDirectory();
    }
    if (stderrWanted()) {
        std::string line = std::string(typeName(type)) + " " + r.subsystem + " [" + r.category + "] " + r.message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (!dir.empty())
        appendToStore(dir, storeLine(r));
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
