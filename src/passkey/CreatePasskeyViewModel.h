// What the passkey progress panel shows: a titled bar, a status line while the work runs, and the
// failure with a way to start the work again. Its caller writes every field; the model knows
// nothing of the work. Every write of a shown field is announced through `objectWillChange`
// first (an observer still reads the old value there, equal values included), then the field's
// own publisher hands out the new value. Main thread only.
#pragma once

#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quiven {

class CreatePasskeyViewModel {
public:
    // Running, or failed with the message to show.
    class State {
    public:
        static State inProgress() { return State{}; }
        static State failed(std::string message) { return State{std::move(message)}; }

        bool isFailed() const { return failure_.has_value(); }
        // The failure's message; empty while in progress.
        const std::string& message() const;
        bool operator==(const State&) const = default;

    private:
        State() = default;
        explicit State(std::string message) : failure_(std::move(message)) {}
        std::optional<std::string> failure_;
    };
    using RetryAction = std::function<void()>;

    CreatePasskeyViewModel(std::string title, std::string comment, State state, double progress,
                           RetryAction retryAction = {});
    CreatePasskeyViewModel(const CreatePasskeyViewModel&) = delete;
    CreatePasskeyViewModel& operator=(const CreatePasskeyViewModel&) = delete;

    std::string title() const { return title_.get(); }
    void setTitle(const std::string& title);
    std::string comment() const { return comment_.get(); }
    void setComment(const std::string& comment);
    State state() const { return state_.get(); }
    void setState(const State& state);
    // Stored as written, also outside 0 through the view's maximum.
    double progress() const { return progress_.get(); }
    void setProgress(double progress);
    const RetryAction& retryAction() const { return retryAction_; }
    void setRetryAction(RetryAction action) { retryAction_ = std::move(action); }

    // Failed with the message; the other fields stay.
    void fail(const std::string& message);
    // In progress again with an empty bar, then the retry action, if any, on this thread.
    void retry();

    const platform::combine::PassthroughSubject<std::monostate>& objectWillChange() const { return objectWillChange_; }
    platform::combine::AnyPublisher<std::string> titlePublisher() const { return title_.publisher(); }
    platform::combine::AnyPublisher<std::string> commentPublisher() const { return comment_.publisher(); }
    platform::combine::AnyPublisher<State> statePublisher() const { return state_.publisher(); }
    platform::combine::AnyPublisher<double> progressPublisher() const { return progress_.publisher(); }

private:
    template <class T>
    void write(platform::combine::Published<T>& field, const T& value)
    {
        objectWillChange_.send(std::monostate{});
        field.set(value);
    }

    platform::combine::PassthroughSubject<std::monostate> objectWillChange_;
    platform::combine::Published<std::string> title_;
    platform::combine::Published<std::string> comment_;
    platform::combine::Published<State> state_;
    platform::combine::Published<double> progress_;
    RetryAction retryAction_;
};

}  // namespace quiven
