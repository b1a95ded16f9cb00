// The errors of the telemetry senders, the event store and the event queue. `noAccessToken`,
// `logEventRejected` and `noHandler` are the senders' (their texts are the user's language's);
// `doesNotExist` and `bundleID` say why no store folder could be named; the others why an event
// was refused or a file operation failed (`fileSystem` carries the system's errno and its text).
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "telemetryevents/VorcastEventError.h"

namespace quiven {

class VorcastError {
public:
    enum class Case {
        doesNotExist, bundleID, invalidEventID, eventIDCollision, fileSystem,
        noAccessToken, logEventRejected, noHandler
    };

    static VorcastError noAccessToken() { return {Case::noAccessToken, 0, {}}; }
    static VorcastError logEventRejected() { return {Case::logEventRejected, 0, {}}; }
    static VorcastError noHandler() { return {Case::noHandler, 0, {}}; }
    static VorcastError doesNotExist() { return {Case::doesNotExist, 0, {}}; }
    static VorcastError bundleID() { return {Case::bundleID, 0, {}}; }
    static VorcastError invalidEventID(std::string id) { return {Case::invalidEventID, 0, std::move(id)}; }
    static VorcastError eventIDCollision(std::string id) { return {Case::eventIDCollision, 0, std::move(id)}; }
    // The failure `errnum` of the system call `what` ("open", "rename", ...).
    static VorcastError fileSystem(int errnum, std::string what);

    Case kind() const { return kind_; }
    int errnum() const { return errnum_; }
    // "VORCAST_DOES_NOT_EXIST", "VORCAST_BUNDLE_ID", "VORCAST_INVALID_EVENT_ID",
    // "VORCAST_EVENT_ID_COLLISION", "VORCAST_FILE_SYSTEM"; the senders' their text keys
    // ("VORCAST_ERROR_NO_ACCESS_TOKEN", "VORCAST_ERROR_EVENT_REJECTED", "VORCAST_ERROR_NO_HANDLER").
    std::string_view code() const;
    // "event ID collision: <id>", "not an event ID: <id>", "<what>: <system text>", ...
    std::string localizedDescription() const;

    bool operator==(const VorcastError&) const = default;

private:
    VorcastError(Case kind, int errnum, std::string text) : kind_(kind), errnum_(errnum), text_(std::move(text)) {}
    Case kind_;
    int errnum_;
    std::string text_;
};

// Why a submitted event was refused: its bytes are no telemetry event (the decoder's error), or
// the queue could not keep it.
using EventQueueError = std::variant<VorcastEventError, VorcastError>;

std::string describe(const EventQueueError& error);

}  // namespace quiven
