/*
 * Keeps a decoded copy of each suite in memory and turns differences between that copy and the
 * file into notifications. Reads, writes and refresh() follow one path: under the store's mutex
 * they compare stamps, load a snapshot through replaceLocked() and collect the changed keys, then
 * they release the mutex and publish. Functions whose names end in "Locked" expect the caller to
 * hold the mutex. There is one store per file path in the process, so all users of a suite share
 * its copy and its observers.
 */
#include "platform/defaults/SuiteStore.h"

#include "platform/defaults/Watcher.h"
#include "platform/oslog/OSLog.h"

#include <cstring>
#include <filesystem>

namespace platform::defaults {

namespace {

oslog::Log defaultsLog()
{
    return oslog::Log(oslog::mainBundleIdentifier(), "defaults", "defaults");
}

// Maps a file path to its store. Entries are not removed, so a reference from open() stays valid
// until the process ends.
struct Registry {
    std::mutex mutex;
    std::map<std::string, SuiteStore*> stores;
};

Registry& registry()
{
    static Registry* r = new Registry;  // stores are used by the watch thread until exit
    return *r;
}

Value::Dictionary decode(const nlohmann::json& object, const std::string& path)
{
    Value::Dictionary out;
    for (const auto& [key, json] : object.items()) {
        // An unreadable key is missing only from the decoded copy. Writes edit the file's JSON
        // object, so a write to another key carries it along unchanged.
        if (auto v = Value::fromJson(json))
            out.emplace(key, std::move(*v));
        else
            defaultsLog().error("defaults: key \"" + key + "\" of " + path + " holds no readable value; it reads as absent");
    }
    return out;
}

}  // namespace

SuiteStore& SuiteStore::open(const std::string& directory, const std::string& suite)
{
    SuiteStore* store = nullptr;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // Must be the same string SuiteFile builds for its path, so that one key stands for one
        // file.
        const std::string path = directory + "/" + suite + ".json";
        auto it = r.stores.find(path);
        if (it != r.stores.end())
            return *it->second;
        store = new SuiteStore(directory, suite);
        r.stores.emplace(path, store);
    }
    // Only the call that made the store gets here, so a store is handed to the watcher at most
    // once. Without a folder it is not watched, but it still works: writes try to create the
    // folder again, and reads compare stamps themselves.
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec)
        defaultsLog().error("defaults: cannot create " + directory + ": " + ec.message());
    else
        Watcher::watch(*store);
    return *store;
}

SuiteStore::SuiteStore(std::string directory, std::string suite) : file_(std::move(directory), std::move(suite)) {}

void SuiteStore::loadLocked()
{
    if (loaded_ && file_.stamp() == stamp_)
        return;
    replaceLocked(file_.read());
}

std::vector<std::pair<std::string, SuiteStore::KeyChange>> SuiteStore::replaceLocked(const SuiteFile::Snapshot& snap)
{
    // Remembers the stamp of the damaged file last reported, so that repeated loads of the same
    // version do not fill the log.
    if (snap.corruption && !(snap.stamp == reportedCorrupt_)) {
        reportedCorrupt_ = snap.stamp;
        defaultsLog().error("defaults: suite file " + file_.path() + " " + *snap.corruption +
                            "; it reads as empty and is left as it is until the next write");
    }
    Value::Dictionary next = decode(snap.object, file_.path());
    std::vector<std::pair<std::string, KeyChange>> changes;
    // The first load reports nothing, as there is no earlier state. Later ones compare both ways:
    // from {a:1, b:2} to {b:3, c:4} the first loop gives a removed and b = 3, the second gives c =
    // 4.
    if (loaded_) {
        for (const auto& [k, v] : values_) {
            auto it = next.find(k);
            if (it == next.end())
                changes.emplace_back(k, std::nullopt);
            else if (!(it->second == v))
                changes.emplace_back(k, it->second);
        }
        for (const auto& [k, v] : next)
            if (!values_.contains(k))
                changes.emplace_back(k, v);
    }
    // Swapped in only after the comparison, which needs the old values. Values and stamp must
    // change together, or a later stamp check would vouch for the wrong contents.
    values_ = std::move(next);
    stamp_ = snap.stamp;
    loaded_ = true;
    return changes;
}

void SuiteStore::publish(const std::vector<std::pair<std::string, KeyChange>>& changes)
{
    // Subjects are gathered under the mutex and called after it is released, so a handler can use
    // this store again without meeting a lock its own thread holds. Keys nobody has asked a
    // subject for are passed over.
    std::vector<std::pair<combine::PassthroughSubject<KeyChange>, KeyChange>> sends;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [k, v] : changes) {
            auto it = subjects_.find(k);
            if (it != subjects_.end())
                sends.emplace_back(it->second, v);
        }
    }
    for (const auto& [subject, v] : sends)
        subject.send(v);
}

std::optional<Value> SuiteStore::get(const std::string& key)
{
    std::vector<std::pair<std::string, KeyChange>> changes;
    std::optional<Value> out;
    {
        std::lock_guard lock(mutex_);
        // Costs one stat() while the file is unchanged; a different stamp brings a full read, so
        // another process's write is seen here even before the watcher reports it.
        if (!loaded_ || !(file_.stamp() == stamp_))
            changes = replaceLocked(file_.read());
        auto it = values_.find(key);
        if (it != values_.end())
            out = it->second;
    }
    // Changes found by a read are published too, on the reading thread and before the value is
    // returned. The copy now holds them, so a later refresh() would find no difference to report.
    publish(changes);
    return out;
}

Value::Dictionary SuiteStore::all()
{
    std::vector<std::pair<std::string, KeyChange>> changes;
    Value::Dictionary out;
    {
        std::lock_guard lock(mutex_);
        if (!loaded_ || !(file_.stamp() == stamp_))
            changes = replaceLocked(file_.read());
        out = values_;
    }
    publish(changes);
    return out;
}

int SuiteStore::finishWriteLocked(int error, const SuiteFile::Snapshot& snap, const std::string& what,
                                   std::vector<std::pair<std::string, KeyChange>>& changes)
{
    if (error) {
        defaultsLog().error("defaults: " + what + " in " + file_.path() + " failed: " + std::strerror(error));
        return error;
    }
    // With nothing loaded there is no old state to compare with. subject() loads before it hands
    // out a subject, so a store that is not loaded has no observers to miss this write.
    if (!loaded_)
        replaceLocked(file_.read());
    // A later write of another process may already be on disk: never step back to ours.
    changes = replaceLocked(file_.stamp() == snap.stamp ? snap : file_.read());
    return 0;
}

int SuiteStore::set(const std::string& key, const std::optional<Value>& value)
{
    // An empty value leaves v empty, which modify() treats as removal.
    return modify(key, [&](std::optional<Value>& v) { v = value; });
}

// Writes hold the store's lock from the file update until the new contents are known, so the
// watch thread, which refreshes under the same lock, finds nothing new and a write made here is
// always reported here, on the writing thread, before the call returns.
int SuiteStore::modify(const std::string& key, const std::function<void(std::optional<Value>&)>& change)
{
    std::vector<std::pair<std::string, KeyChange>> changes;
    int e;
    {
        std::lock_guard lock(mutex_);
        SuiteFile::Snapshot snap;
        e = file_.update(
            [&](nlohmann::json& object) {
                std::optional<Value> v;
                auto it = object.find(key);
                // Kept apart from v because an unreadable entry decodes to none although the key
                // exists; this way a removal can still erase it.
                const bool had = it != object.end();
                if (had)
                    v = Value::fromJson(*it);
                change(v);
                // What is on disk already stays untouched: a write that changes nothing would
                // still cost the file's rewrite and its flush to disk.
                if (v) {
                    // Compared as JSON, the form that would be written. Setting 3 where the file
                    // holds 3 returns false, and no new file is made.
                    nlohmann::json now = v->toJson();
                    if (had && *it == now)
                        return false;
                    object[key] = std::move(now);
                } else {
                    if (!had)
                        return false;
                    object.erase(key);
                }
                return true;
            },
            snap);
        // Also called when nothing was written: the snapshot then holds what was just read, and
        // other processes' changes in it are picked up here.
        e = finishWriteLocked(e, snap, "writing \"" + key + "\"", changes);
    }
    publish(changes);
    return e;
}

int SuiteStore::removeAll()
{
    std::vector<std::pair<std::string, KeyChange>> changes;
    int e;
    {
        std::lock_guard lock(mutex_);
        // An empty snapshot with the stamp of a missing file describes the state after a deletion.
        // If another process has created the file again by now, the stamps differ and the file is
        // read instead.
        e = finishWriteLocked(file_.remove(), SuiteFile::Snapshot{}, "removing the domain", changes);
    }
    publish(changes);
    return e;
}

void SuiteStore::refresh()
{
    std::vector<std::pair<std::string, KeyChange>> changes;
    {
        std::lock_guard lock(mutex_);
        // After a write made through this store the stamp already matches, so that write is not
        // reported a second time.
        if (loaded_ && file_.stamp() == stamp_)
            return;
        changes = replaceLocked(file_.read());
    }
    publish(changes);
}

combine::PassthroughSubject<SuiteStore::KeyChange> SuiteStore::subject(const std::string& key)
{
    std::lock_guard lock(mutex_);
    // Observers compare against what is known now: load first so that the first refresh does not
    // report every key as new.
    loadLocked();
    // Creates the subject on first request; later calls for the key get the same one, which is
    // where publish() looks it up.
    return subjects_[key];
}

}  // namespace platform::defaults
