// The hand-over manager's state and algorithms, shared by the manager and by every closure of its
// operations: the two weak references, nothing else. Private to the manager's sources.
#pragma once

#include "handoff/HandoffManager.h"

namespace quiven {

struct HandoffManager::Core : std::enable_shared_from_this<HandoffManager::Core> {
    std::weak_ptr<HandoffDataSource> dataSource;
    std::weak_ptr<HandoffManagerDelegate> delegate;

    void startHandoff(const HandoffConfig& config, StartCompletion completion) const;
    void share(const std::string& fguid, const std::string& nguid, const std::string& srcId,
               const std::vector<std::string>& hosts) const;
    void take(const HandoffSessionMetadata& metadata) const;
    void cancel(const HandoffSession& session) const;
    void shareToAllRequest(const HandoffSessionMetadata& metadata, std::function<void()> completion) const;

    void updateHandoffTimeout(const HandoffArguments& args, const std::string& fguid, const std::string& nguid) const;
    void confirmHandoffRequest(const HandoffArguments& args, const std::string& fguid, const std::string& nguid,
                               ConfirmCompletion completion) const;
    void handoffAccepted(const HandoffArguments& args, const std::string& fguid, const std::string& nguid) const;
    void handleHandoffUpdate(const HandoffArguments& args, const JobInfo& job, const std::string& fguid,
                             const std::string& nguid) const;
};

}  // namespace quiven
