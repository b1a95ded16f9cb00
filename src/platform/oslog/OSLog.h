// Stand-in for the unified system log: every record carries time, subsystem, category, type,
// process, sender and message. Records go to standard error when it is a terminal (or when
// QUIVEN_LOG_STDERR=1) and to a rotating JSON-lines store shared by our programs, which the log
// collector can query. Tests capture records in process with ScopedCapture.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::oslog {

enum class Type : uint8_t { Default, Info, Debug, Error, Fault };

// "default", "info", "debug", "error", "fault".
std::string_view typeName(Type type);
std::optional<Type> typeFromName(std::string_view name);

struct Record {
    std::chrono::system_clock::time_point time;
    std::string subsystem;
    std::string category;
    Type type = Type::Default;
    std::string process;   // executable name of the writing process
    std::string sender;    // image that wrote it: our library or program name
    int64_t pid = 0;
    std::string message;
};

// A log object: one subsystem and category pair, cheap to copy.
class Log {
public:
    Log(std::string subsystem, std::string category, std::string sender = {});
    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Writes one record. The message is taken literally, never used as a format.
    void write(Type type, std::string_view message) const;
    void log(std::string_view message) const { write(Type::Default, message); }
    void info(std::string_view message) const { write(Type::Info, message); }
    void debug(std::string_view message) const { write(Type::Debug, message); }
    void error(std::string_view message) const { write(Type::Error, message); }
    void fault(std::string_view message) const { write(Type::Fault, message); }

private:
    std::string subsystem_;
    std::string category_;
    std::string sender_;
};

// The process-wide subsystem default: the program's bundle identifier when set with
// setMainBundleIdentifier, otherwise "com.quiven".
std::string mainBundleIdentifier();
void setMainBundleIdentifier(std::string identifier);

// Where the shared store lives: $QUIVEN_LOG_DIR, else $XDG_STATE_HOME/quiven/log, else
// ~/.local/state/quiven/log. The store is "unified.jsonl", rotated to "unified.1.jsonl" at 8 MiB.
std::string storeDirectory();
// Redirects the store (tests); an empty path turns the store off for this process.
void setStoreDirectory(std::string directory);

// While one lives on a thread, the store lines that the thread writes are held and go out
// together, in the order written, in one append when the outermost batch on the thread ends
// (sooner when they reach 64 KiB, or with an error or a fault line): for work that logs a
// line for each of hundreds of objects in a row. Captures and standard error see each line at
// once. A process that dies within a batch loses the lines it held.
class ScopedBatch {
public:
    ScopedBatch();
    ~ScopedBatch();
    ScopedBatch(const ScopedBatch&) = delete;
    ScopedBatch& operator=(const ScopedBatch&) = delete;
};

struct Query {
    std::optional<std::chrono::system_clock::time_point> since;
    std::optional<std::string> subsystem;
    std::optional<std::string> sender;
    std::optional<std::string> process;
    std::optional<Type> minimumType;  // not used for ordering; exact type match when set
};

// Reads the store (rotated file first, then the current one) and returns the matching records in
// time order. Lines that do not parse are skipped. Returns an empty list when there is no store.
std::vector<Record> query(const Query& query);

// Collects every record written in this process while it lives (all threads). Nested captures
// each see every record.
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    std::vector<Record> records() const;
    // True when some captured message contains the text.
    bool contains(std::string_view text) const;
    void clear();

    struct State;  // opaque

private:
    State* state_;
};

}  // namespace platform::oslog
