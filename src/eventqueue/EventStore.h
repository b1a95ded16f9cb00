// The event store: every queued telemetry event as one file in the store folder (Application
// Support + the program's bundle identifier + "event_store"), named by the event's ID with the
// extension "evt" and holding exactly the encoded event the application submitted. An event's
// lifetime runs from its file's creation (its birth time, else its last change).
//
// Event IDs become file names, so only plain names are stored: letters, digits and "_.:+-", not
// starting with ".", at most 200 bytes. Only regular "*.evt" files are events; an entry whose date
// cannot be read is skipped with a line, and the rest of the store still loads.
//
// A write returns once the file is whole and durable: the bytes go to a temporary file, which is
// flushed, renamed into place without replacing anything, and the folder is flushed. A crash
// therefore leaves either no event file or a whole one; leftover temporary files of another
// process go at the next listing. A file is never overwritten: writing an ID whose file holds the
// same bytes succeeds (the event is stored once), other bytes are refused as an event ID
// collision. Writes that finish together share one flush of the folder.
//
// A value, freely copied; copies share only the folder flush. Every operation runs in the calling
// thread except `listEvents`, which runs on the global utility queue. Every failure is logged to
// vorcastLog().
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/TimeSource.h"
#include "security/Rfc3339.h"
#include "eventqueue/VorcastError.h"

namespace quiven {

class EventStore {
public:
    struct EventHeader {
        std::string eventID;
        Date expires;
        bool operator==(const EventHeader&) const = default;
    };
    using Clock = std::shared_ptr<const platform::dispatch::TimeSource>;
    // Where an entry's date comes from: entryDate unless a test shows an unreadable one.
    using DateReader = std::function<std::expected<Date, VorcastError>(const std::string& path)>;

    // The store of the running program: its folder is created with its parents when missing.
    // Fails with doesNotExist (no Application Support folder), bundleID (the program has no
    // bundle identifier) or the failure to create the folder. `clock` (the machine's by
    // default) gives the wall time that ages are counted against.
    static std::expected<EventStore, VorcastError> make(double eventTTL, Clock clock = nullptr);
    // The same over a given folder.
    static std::expected<EventStore, VorcastError> at(std::string folder, double eventTTL, Clock clock = nullptr,
                                                      DateReader dateOf = nullptr);

    double eventTTL() const { return eventTTL_; }
    // The folder's path.
    const std::string& eventStoreURL() const { return folder_; }
    static constexpr std::string_view eventFileExt = "evt";

    // May this ID name a file of the store?
    static bool isPlainEventID(std::string_view eventID);

    // Stores the bytes under the ID, durably, before it returns (see above). True when this call
    // wrote the file, false when the file was already there with the same bytes.
    std::expected<bool, VorcastError> writeEvent(const std::string& eventID, std::string_view data) const;
    // Removes the ID's file.
    std::expected<void, VorcastError> removeEvent(const std::string& eventID) const;
    // The stored events, in the folder's order, on the global utility queue. Events older than
    // the lifetime are left out and removed in the background; leftover temporary files are
    // removed. A folder that cannot be read gives an empty list.
    void listEvents(std::function<void(std::vector<EventHeader>)> completion) const;
    // The listing itself, in the calling thread; the expired IDs are handed back for removal.
    std::vector<EventHeader> listEventsNow(std::vector<std::string>* expired) const;
    // The bytes of each ID's file; an ID whose file cannot be read has no entry (and a line).
    // `unreadable`, when given, gets the IDs whose file is there but cannot be read.
    std::map<std::string, std::string> retrieveEvents(const std::vector<std::string>& eventIDs,
                                                      std::vector<std::string>* unreadable = nullptr) const;
    // Moves the ID's file out of the store into its "unreadable" folder (made 0700 when missing),
    // where it stays for diagnosis and no listing finds it; an earlier file of the same ID there
    // is replaced. Logs the move, or why it failed.
    std::expected<void, VorcastError> setAside(const std::string& eventID) const;
    // The folder set-aside files go to: the store's folder + "/unreadable".
    std::string setAsideFolder() const { return folder_ + "/unreadable"; }

    // The date an entry's lifetime runs from: its birth time, else its last change.
    static std::expected<Date, VorcastError> entryDate(const std::string& path);
    // The path of the ID's file, and the "file://" form the log lines name it by.
    std::string eventPath(std::string_view eventID) const;
    static std::string fileURL(const std::string& path);

private:
    EventStore(std::string folder, double eventTTL, Clock clock, DateReader dateOf);
    std::string folder_;
    double eventTTL_ = 0;
    Clock clock_;
    DateReader dateOf_;
};

}  // namespace quiven
