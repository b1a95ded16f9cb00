// The file that holds one suite: "<suite>.json" in the defaults folder, a JSON object of key to
// value. Writers take an exclusive flock on "<suite>.json.lock", read the file afresh, change it
// and replace it atomically (temporary file, fsync, rename), so that writers in several processes
// never lose one another's keys and readers never see half a file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::defaults {

// Identifies one version of the file: every replacement is a new inode.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

class SuiteFile {
public:
    SuiteFile(std::string directory, std::string suite);

    const std::string& path() const { return path_; }
    const std::string& suite() const { return suite_; }

    struct Snapshot {
        nlohmann::json object = nlohmann::json::object();
        FileStamp stamp;
        // Set when the file exists but holds no JSON object (truncated, corrupt): the object is
        // then empty and the file is left as it is.
        std::optional<std::string> corruption;
    };

    FileStamp stamp() const;
    Snapshot read() const;

    // Under the lock: reads the file, lets the change edit the object (returning false leaves the
    // file untouched) and writes the result atomically. A corrupt file is first kept aside as
    // "<suite>.json.corrupt". Returns 0 and the snapshot written (or read, when unchanged), or an
    // errno value when the folder, the lock or the write fails or the path is no regular file (EISDIR for a folder); the old file is then unchanged.
    int update(const std::function<bool(nlohmann::json&)>& change, Snapshot& result);
    // Under the lock: deletes the file. Returns 0 (also when there was none) or an errno value.
    int remove();

private:
    int lock(int& fd) const;
    Snapshot readPath() const;

    std::string directory_;
    std::string suite_;
    std::string path_;
};

}  // namespace platform::defaults
