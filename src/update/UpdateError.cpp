/*
 * Turns an update error into its localisation key, its message and an alert. A single table,
 * entry(), holds the key, the English text and the translators' comment of each case, and both
 * code() and localizedDescription() read from it. carriesText() decides for the whole class
 * whether the carried text counts: when an error is built, worded or compared. showAlert() passes
 * the error to showUpdateFailedAlert(), which accepts other kinds of error as well and hands the
 * finished alert to the main queue.
 */
#include "update/UpdateError.h"

#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "platform/dispatch/Dispatch.h"

namespace quiven {

namespace {

// The pointers refer to string literals, which live as long as the program, so an Entry can be
// copied freely and its key outlives it.
struct Entry {
    const char* key;
    const char* english;
    const char* comment;
};

Entry entry(UpdateError::Case c)
{
    using C = UpdateError::Case;
    // There is no default label, so a compiler that checks enum switches can point out a case
    // added without a text. The return after the switch covers values outside the enumeration.
    switch (c) {
    case C::updateCheck:
        return {"UPDATE_CHECK_ERROR", "There was a problem while looking for updates: %@",
                "There was a problem while looking for updates"};
    case C::downloadError:
        return {"UPDATE_DOWNLOAD_ERROR", "There was a problem downloading the software: %@",
                "There was a problem downloading the software"};
    case C::installError:
        return {"UPDATE_INSTALL_ERROR", "There was a problem during installation: %@",
                "There was a problem during installation"};
    case C::installerError:
        return {"UPDATE_INSTALLER_ERROR", "There was a problem launching the installer: %@",
                "There was a problem launching the installer"};
    case C::restartError:
        return {"UPDATE_RESTART_ERROR", "There was a problem restarting the device: %@",
                "There was a problem restarting the device."};
    case C::versionNumSegments:
        return {"UPDATE_VERSION_NUM_SEGMENTS", "Versions must have the same number of segments.",
                "Versions must have the same number of segments."};
    case C::noDevice:
        return {"UPDATE_NO_DEVICE", "No device connected.", "No device connected."};
    case C::noneAvailable:
        return {"UPDATE_NONE_AVAILABLE", "No updates are available.", "No updates are available."};
    case C::updateStart:
        return {"UPDATE_USER_START", "There was a problem starting the update.",
                "There was a problem starting the update."};
    case C::updateInterrupted:
        return {"UPDATE_INTERRUPTED_ERROR", "The update was interrupted. Please try again.",
                "The update was interrupted."};
    case C::filesystemError:
        return {"UPDATE_USER_FILESYSTEM_ERROR", "There was a filesystem error.", "There was a filesystem error."};
    case C::verificationFailed:
        return {"UPDATE_VERIFICATION_ERROR", "The update could not be verified.", "The update could not be verified."};
    }
    return {"UPDATE_USER_FILESYSTEM_ERROR", "There was a filesystem error.", "There was a filesystem error."};
}

}  // namespace

// Must name exactly the cases whose English text in entry() contains "%@". The constructor drops
// the text of any case not listed here.
bool UpdateError::carriesText(Case c)
{
    return c == Case::updateCheck || c == Case::downloadError || c == Case::installError ||
           c == Case::installerError || c == Case::restartError;
}

// The view stays valid after the temporary Entry is gone, because it points into a literal.
std::string_view UpdateError::code() const { return entry(case_).key; }

std::string UpdateError::localizedDescription() const
{
    const Entry e = entry(case_);
    // For example, downloadError("timed out") reads in English "There was a problem downloading
    // the software: timed out".
    if (carriesText(case_))
        return L10n::text(e.key, e.english, e.comment, {text_});
    return L10n::text(e.key, e.english, e.comment);
}

void UpdateError::showAlert() const { showUpdateFailedAlert(*this); }

void showUpdateFailedAlert(const LocalizedError& error)
{
    UserAlert::Parameters p;
    // Having no update is an answer rather than a failure, so its text becomes the headline
    // itself, without "Update Failed" above it.
    if (error.is(UpdateError::noneAvailable())) {
        p.style = AlertStyle::informational;
        p.message = error.localizedDescription();
    } else {
        p.style = AlertStyle::critical;
        p.message = L10n::text("UPDATE_FAILED_ALERT", "Update Failed", "");
        p.information = error.localizedDescription();
    }
    p.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "");
    // Always a later turn of the main queue, even when called there.
    platform::dispatch::Queue::main().async([p = std::move(p)]() mutable { UserAlert::show(std::move(p)); });
}

bool UpdateError::operator==(const UpdateError& other) const
{
    // Two updateCheck errors with different texts are unequal, while two noDevice errors are
    // always equal.
    return case_ == other.case_ && (!carriesText(case_) || text_ == other.text_);
}

}  // namespace quiven
