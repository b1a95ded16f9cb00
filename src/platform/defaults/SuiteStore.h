// The in-process side of one suite file: the values last read (checked against the file's stamp
// on every read, so writes of other processes show at once), the writes, and the key observers.
// One store per suite file and process, shared by every defaults object that opens it.
#pragma once

#include "platform/combine/PassthroughSubject.h"
#include "platform/defaults/SuiteFile.h"
#include "platform/defaults/Value.h"

#include <map>
#include <mutex>

namespace platform::defaults {

class SuiteStore {
public:
    using KeyChange = std::optional<Value>;

    // The process's store for the suite in the folder; created on first use, never destroyed.
    static SuiteStore& open(const std::string& directory, const std::string& suite);

    const SuiteFile& file() const { return file_; }

    std::optional<Value> get(const std::string& key);
    Value::Dictionary all();

    // Each returns 0 or the errno value of the failed write (then logged, nothing changed).
    int set(const std::string& key, const std::optional<Value>& value);
    // Reads, changes and writes one key as one step under the file lock.
    int modify(const std::string& key, const std::function<void(std::optional<Value>&)>& change);
    int removeAll();

    // Re-reads the file when it changed and tells the observers of every key whose value changed.
    void refresh();

    combine::PassthroughSubject<KeyChange> subject(const std::string& key);

private:
    SuiteStore(std::string directory, std::string suite);

    void loadLocked();
    // Replaces the values; returns the keys whose value changed.
    std::vector<std::pair<std::string, KeyChange>> replaceLocked(const SuiteFile::Snapshot& snap);
    void publish(const std::vector<std::pair<std::string, KeyChange>>& changes);
    int finishWriteLocked(int error, const SuiteFile::Snapshot& snap, const std::string& what,
                          std::vector<std::pair<std::string, KeyChange>>& changes);

    SuiteFile file_;
    std::mutex mutex_;
    FileStamp stamp_;
    bool loaded_ = false;
    FileStamp reportedCorrupt_;
    Value::Dictionary values_;
    std::map<std::string, combine::PassthroughSubject<KeyChange>> subjects_;
};

}  // namespace platform::defaults
