// The observable base of list view models. Every write of `state` is announced first through
// `objectWillChange`, equal values included, so an observer still reads the old value there; the
// state publisher then hands out the new one. Used on the main thread.
#pragma once

#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"
#include "ui/kit/core/ViewState.h"

#include <variant>

namespace quiven {

class ViewModel {
public:
    ViewModel();
    virtual ~ViewModel();
    ViewModel(const ViewModel&) = delete;
    ViewModel& operator=(const ViewModel&) = delete;

    ViewState state() const { return state_.get(); }
    void setState(const ViewState& state);

    // Sends before each write of `state`.
    const platform::combine::PassthroughSubject<std::monostate>& objectWillChange() const { return objectWillChange_; }
    // The current state to a new subscriber, then every state written.
    platform::combine::AnyPublisher<ViewState> statePublisher() const { return state_.publisher(); }

private:
    platform::combine::PassthroughSubject<std::monostate> objectWillChange_;
    platform::combine::Published<ViewState> state_;
};

}  // namespace quiven
