// The errors of the update subsystem, each with the user's text. Five cases carry a text that
// takes the place of "%@" in their message.
#pragma once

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

    Case kind() const { return case_; }
    // The carried text; empty for the cases without one.
    const std::string& text() const { return text_; }
    static bool carriesText(Case c);

    // The localisation key: "UPDATE_CHECK_ERROR", ...
    std::string_view code() const;
    // The message in the user's language, the carried text in place of "%@".
    std::string localizedDescription() const;
    std::string errorDescription() const { return localizedDescription(); }

    // Tells the user of the error in an alert of its text; any thread.
    void showAlert() const;

    // Same case and, for the cases with a text, the same text.
    bool operator==(const UpdateError& other) const;

private:
    UpdateError(Case c, std::string text) : case_(c), text_(carriesText(c) ? std::move(text) : std::string()) {}
    Case case_;
    std::string text_;
};

}  // namespace quiven
