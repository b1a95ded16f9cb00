/*
 * Starts in the initial state; setState sends the change notice before storing, without comparing
 * values.
 */
#include "ui/kit/core/ViewModel.h"

namespace quiven {

ViewModel::ViewModel() : state_(ViewState::initial()) {}

ViewModel::~ViewModel() = default;

void ViewModel::setState(const ViewState& state)
{
    objectWillChange_.send(std::monostate{});
    state_.set(state);
}

}  // namespace quiven
