/*
 * Turns the event queue's errors into fixed codes and readable text, with the ID or the failed
 * operation taken from the error's stored text.
 */
#include "telemetry/queue/VorcastError.h"

#include <system_error>

namespace quiven {

VorcastError VorcastError::fileSystem(int errnum, std::string what)
{
    return {Case::fileSystem, errnum, std::move(what)};
}

std::string_view VorcastError::code() const
{
    switch (kind_) {
    case Case::doesNotExist: return "VORCAST_DOES_NOT_EXIST";
    case Case::bundleID: return "VORCAST_BUNDLE_ID";
    case Case::invalidEventID: return "VORCAST_INVALID_EVENT_ID";
    case Case::eventIDCollision: return "VORCAST_EVENT_ID_COLLISION";
    case Case::fileSystem: return "VORCAST_FILE_SYSTEM";
    }
    // A kind outside the enumeration is reported as a file system error.
    return "VORCAST_FILE_SYSTEM";
}

std::string VorcastError::localizedDescription() const
{
    switch (kind_) {
    case Case::doesNotExist: return "no Application Support folder";
    case Case::bundleID: return "the program has no bundle identifier";
    case Case::invalidEventID: return "not an event ID: " + text_;
    case Case::eventIDCollision: return "event ID collision: " + text_;
    // With errnum 2 and the text "open", a POSIX system gives "open: No such file or directory".
    case Case::fileSystem: return text_ + ": " + std::system_category().message(errnum_);
    }
    return text_;
}

std::string describe(const EventQueueError& error)
{
    if (const auto* decoding = std::get_if<VorcastEventError>(&error))
        return describe(*decoding);
    // std::get throws if the variant holds neither of these two error types.
    return std::get<VorcastError>(error).localizedDescription();
}

}  // namespace quiven
