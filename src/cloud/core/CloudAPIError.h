// The error every completion-style cloud call reports. Six cases carry a text (an underlying
// error's description, a status, a reply body); the others carry nothing. Two errors are equal
// when they are the same case with the same text.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class CloudAPIError {
public:
    enum class Case {
        invalidBody,
        requestFailed,
        noResponse,
        validationError,
        unauthorized,
        unknownAPIError,
        invalidURL,
        invalidPath,
        callNotFound,
        invalidResponse,
        noData,
        decodeFailed,
        notSupported,
    };

    static CloudAPIError invalidBody(std::string text) { return {Case::invalidBody, std::move(text)}; }
    static CloudAPIError requestFailed(std::string text) { return {Case::requestFailed, std::move(text)}; }
    static CloudAPIError noResponse(std::string text) { return {Case::noResponse, std::move(text)}; }
    static CloudAPIError validationError(std::string text) { return {Case::validationError, std::move(text)}; }
    static CloudAPIError unauthorized(std::string text) { return {Case::unauthorized, std::move(text)}; }
    static CloudAPIError unknownAPIError(std::string text) { return {Case::unknownAPIError, std::move(text)}; }
    static CloudAPIError invalidURL() { return {Case::invalidURL, {}}; }
    static CloudAPIError invalidPath() { return {Case::invalidPath, {}}; }
    static CloudAPIError callNotFound() { return {Case::callNotFound, {}}; }
    static CloudAPIError invalidResponse() { return {Case::invalidResponse, {}}; }
    static CloudAPIError noData() { return {Case::noData, {}}; }
    static CloudAPIError decodeFailed() { return {Case::decodeFailed, {}}; }
    static CloudAPIError notSupported() { return {Case::notSupported, {}}; }

    Case kind() const { return kind_; }
    // The carried text; empty for the cases without one.
    const std::string& text() const { return text_; }

    // The case's own key, that of its failure reason: "CLOUD_REQUEST_FAILED", "CLOUD_NO_DATA", ...
    std::string_view code() const;
    // What the user is told: "There was a problem connecting to the server.", "Not authorized: ..."
    std::string errorDescription() const;
    std::string localizedDescription() const { return errorDescription(); }
    // What went wrong, with the carried text: "request failed: ...", "invalid url", ...
    std::string failureReason() const;

    bool operator==(const CloudAPIError&) const = default;

private:
    CloudAPIError(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Case kind_;
    std::string text_;
};

}  // namespace quiven
