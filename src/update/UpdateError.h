// The errors of the update subsystem, each with the user's text. Five cases carry a text that
// takes the place of "%@" in their message.
#pragma once

#include "deviceapi/LocalizedError.h"

#include <string>
#include <string_view>

namespace quiven {

class UpdateError {
public:
    enum class Case {
        updateCheck,
        downloadError,
        installError,
        installerError,
        restartError,
        versionNumSegments,
        noDevice,
        noneAvailable,
        updateStart,
        updateInterrupted,
        filesystemError,
        // A downloaded or stored image whose bytes its catalogue signature does not vouch for.
        verificationFailed,
    };

    static UpdateError updateCheck(std::string text) { return {Case::updateCheck, std::move(text)}; }
    static UpdateError downloadError(std::string text) { return {Case::downloadError, std::move(text)}; }
    static UpdateError installError(std::string text) { return {Case::installError, std::move(text)}; }
    static UpdateError installerError(std::string text) { return {Case::installerError, std::move(text)}; }
    static UpdateError restartError(std::string text) { return {Case::restartError, std::move(text)}; }
    static UpdateError versionNumSegments() { return {Case::versionNumSegments, {}}; }
    static UpdateError noDevice() { return {Case::noDevice, {}}; }
    static UpdateError noneAvailable() { return {Case::noneAvailable, {}}; }
    static UpdateError updateStart() { return {Case::updateStart, {}}; }
    static UpdateError updateInterrupted() { return {Case::updateInterrupted, {}}; }
    static UpdateError filesystemError() { return {Case::filesystemError, {}}; }
    static UpdateError verificationFailed() { return {Case::verificationFailed, {}}; }

    Case kind() const { return case_; }
    // The carried text; empty for the cases without one.
    const std::string& text() const { return text_; }
    static bool carriesText(Case c);

    // The localisation key: "UPDATE_CHECK_ERROR", ...
    std::string_view code() const;
    // The message in the user's language, the carried text in place of "%@".
    std::string localizedDescription() const;
    std::string errorDescription() const { return localizedDescription(); }

    // The update failure alert of the error (showUpdateFailedAlert); any thread.
    void showAlert() const;

    // Same case and, for the cases with a text, the same text.
    bool operator==(const UpdateError& other) const;

private:
    UpdateError(Case c, std::string text) : case_(c), text_(carriesText(c) ? std::move(text) : std::string()) {}
    Case case_;
    std::string text_;
};

// The update failure alert, later on the main queue: "No updates are available." alone and
// informational; any other error critical, "Update Failed" with the error's text below it.
void showUpdateFailedAlert(const LocalizedError& error);

}  // namespace quiven
