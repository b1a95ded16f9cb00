/*
 * Turns an error's kind into two texts, a fixed code and a sentence for people, each picked by a
 * switch over the kind. The line after each switch answers for a value outside the enumeration.
 * The senders' three kinds pass their own code as the key of the localized text, so renaming such
 * a code also changes which text is looked up.
 */
#include "eventqueue/VorcastError.h"

#include "foundation/L10n.h"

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
    case Case::noAccessToken: return "VORCAST_ERROR_NO_ACCESS_TOKEN";
    case Case::logEventRejected: return "VORCAST_ERROR_EVENT_REJECTED";
    case Case::noHandler: return "VORCAST_ERROR_NO_HANDLER";
    }
    return "VORCAST_FILE_SYSTEM";
}

std::string VorcastError::localizedDescription() const
{
    switch (kind_) {
    case Case::doesNotExist: return "no Application Support folder";
    case Case::bundleID: return "the program has no bundle identifier";
    case Case::invalidEventID: return "not an event ID: " + text_;
    case Case::eventIDCollision: return "event ID collision: " + text_;
    // With "open" and errno 2 this gives "open: No such file or directory"; the number becomes
    // text only here.
    case Case::fileSystem: return text_ + ": " + std::system_category().message(errnum_);
    case Case::noAccessToken: return L10n::text(code(), "quiven Cloud access token is missing.", "");
    case Case::logEventRejected: return L10n::text(code(), "Log event was rejected by quiven Cloud.", "");
    case Case::noHandler: return L10n::text(code(), "No active connection to daemon.", "");
    }
    return text_;
}

std::string describe(const EventQueueError& error)
{
    // Once the first alternative is ruled out, the std::get below finds the second.
    if (const auto* decoding = std::get_if<VorcastEventError>(&error))
        return describe(*decoding);
    return std::get<VorcastError>(error).localizedDescription();
}

}  // namespace quiven
