// The applications' hand-over manager as the device clients reach it, played by a double that
// records what it is asked. Confirm requests are answered with `answer`, or kept for the test
// when it is empty. The hand-overs this host starts are recorded and start nothing; each start
// completes at once with `startError`.
#pragma once

#include "handoff/HandoffConfig.h"
#include "handoff/HandoffManager.h"
#include "logpages/JobInfo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ManagerDouble : public quiven::HandoffManager {
public:
    ManagerDouble() : HandoffManager({}, {}) {}

    void updateHandoffTimeout(const quiven::HandoffArguments& args, const std::string&, const std::string&) override
    {
        std::lock_guard l(m);
        timeouts.push_back(args);
        changed.notify_all();
    }
    void handleHandoffUpdate(const quiven::HandoffArguments&, const quiven::JobInfo& job, const std::string&,
                     const std::string& nguid) override
    {
        std::lock_guard l(m);
        finished.emplace_back(job.jobid.value_or(-1), nguid);
        changed.notify_all();
    }
    void confirmHandoffRequest(const quiven::HandoffArguments&, const std::string&, const std::string&,
                        ConfirmCompletion completion) override
    {
        std::lock_guard l(m);
        ++confirms;
        if (answer)
            completion(*answer);
        else
            held.push_back(std::move(completion));
        changed.notify_all();
    }
    void handoffAccepted(const quiven::HandoffArguments&, const std::string&, const std::string&) override
    {
        std::lock_guard l(m);
        ++accepts;
        changed.notify_all();
    }
    void handoffRequestNotify(const quiven::DriverPort& port, uint32_t code, uint8_t) override
    {
        std::lock_guard l(m);
        relayed.emplace_back(port.cntlid(), code);
        changed.notify_all();
    }

    void startHandoff(const quiven::HandoffConfig& config, StartCompletion completion) override
    {
        {
            std::lock_guard l(m);
            started.push_back(config);
            changed.notify_all();
        }
        if (completion)
            completion(startError);
    }
    void share(const std::string& fguid, const std::string& nguid, const std::string& srcId,
               const std::vector<std::string>& hosts) override
    {
        std::lock_guard l(m);
        shares.push_back({fguid, nguid, srcId, hosts});
        changed.notify_all();
    }

    template <class F>
    auto read(F&& f)
    {
        std::lock_guard l(m);
        return f();
    }
    // Whether the condition, read under the lock, came to hold within ten seconds.
    template <class F>
    bool waitFor(F&& condition)
    {
        std::unique_lock l(m);
        return changed.wait_for(l, std::chrono::seconds(10), std::forward<F>(condition));
    }

    std::mutex m;
    std::condition_variable changed;
    std::optional<quiven::ModalResponse> answer = quiven::ModalResponse::OK;
    std::vector<quiven::HandoffArguments> timeouts;
    std::vector<std::pair<int64_t, std::string>> finished;  // job id, container guid
    std::vector<std::pair<uint16_t, uint32_t>> relayed;     // controller id, code
    std::vector<ConfirmCompletion> held;
    struct Share {
        std::string fguid, nguid, srcId;
        std::vector<std::string> hosts;
    };
    std::vector<quiven::HandoffConfig> started;
    std::vector<Share> shares;
    std::optional<quiven::LocalizedError> startError;
    int confirms = 0;
    std::atomic<int> accepts{0};
};
