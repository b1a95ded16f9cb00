// The hand-over sessions the user sees, shared by the sessions window and the hand-off manager
// (its delegate). It starts empty; the manager fills it as hand-overs begin and end.
#pragma once

#include "handoff/HandoffSessionMetadata.h"

#include <vector>

namespace quiven {

class HandoffSessionsViewModel {
public:
    HandoffSessionsViewModel() = default;
    HandoffSessionsViewModel(const HandoffSessionsViewModel&) = delete;
    HandoffSessionsViewModel& operator=(const HandoffSessionsViewModel&) = delete;

    const std::vector<HandoffSessionMetadata>& sessions() const { return sessions_; }

private:
    std::vector<HandoffSessionMetadata> sessions_;
};

}  // namespace quiven
