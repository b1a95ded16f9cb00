// The applications' container hand-over manager as the device clients reach it: the sessions
// the user sees, the confirm requests put to the user, and the relay of events from the status
// application to the desktop application. Each entry returns at once; the manager moves to the
// main queue itself.
#pragma once

#include "device/api/ModalResponse.h"
#include "handoff/HandoffArguments.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quiven {

struct JobInfo;
class DriverPort;

class HandoffManager {
public:
    using ConfirmCompletion = std::function<void(ModalResponse)>;

    virtual ~HandoffManager() = default;

    // The session of the job log's arguments learns its time-out from arg.time, or that it has
    // none; nothing when no session can be built from them.
    virtual void updateSessionTimeout(const HandoffArguments& args, const std::string& fguid,
                                      const std::string& nguid) = 0;
    // The job is over: its session ends with the job's outcome.
    virtual void jobFinished(const HandoffArguments& args, const JobInfo& job, const std::string& fguid,
                             const std::string& nguid) = 0;
    // Answers OK when the user allows the request (at once when source and destination are the
    // same host), cancel when the user denies it, abort when no session or no delegate can take
    // it. The completion runs on the main queue.
    virtual void confirmRequest(const HandoffArguments& args, const std::string& fguid, const std::string& nguid,
                                ConfirmCompletion completion) = 0;
    // The session no longer waits for the remote host to accept.
    virtual void acceptStarted(const HandoffArguments& args, const std::string& fguid, const std::string& nguid) = 0;
    // From the status application: opens the desktop application on its hand-over tab and posts
    // the event (device, controller id, page id, code) for it to handle.
    virtual void handoffRequestNotify(const DriverPort& port, uint32_t code, uint8_t lid) = 0;
};

}  // namespace quiven
