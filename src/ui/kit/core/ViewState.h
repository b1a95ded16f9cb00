// What a list view shows: nothing yet, a running load, the content, an empty result, or the
// message of the last failed load.
#pragma once

#include <string>

namespace quiven {

class ViewState {
public:
    enum class Case { error, initial, loading, success, empty };

    static ViewState error(std::string message) { return ViewState(Case::error, std::move(message)); }
    static ViewState initial() { return ViewState(Case::initial); }
    static ViewState loading() { return ViewState(Case::loading); }
    static ViewState success() { return ViewState(Case::success); }
    static ViewState empty() { return ViewState(Case::empty); }

    Case kind() const { return case_; }
    // The text of `error`; empty for the other cases.
    const std::string& message() const { return message_; }

    // Same case and, for `error`, the same text (the other cases carry no text).
    bool operator==(const ViewState& other) const = default;

private:
    explicit ViewState(Case c, std::string message = {}) : case_(c), message_(std::move(message)) {}

    Case case_;
    std::string message_;
};

}  // namespace quiven
