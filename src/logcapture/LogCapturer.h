// One diagnostic capture of one device: it collects the device's and the host's logs and then
// saves them on this computer or sends them to support. Made by the log service for each
// capture, the user's and the unattended ones.
#pragma once

#include "logcapture/VorcastTrigger.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quiven {

class DriverClient;

class LogCapturer {
public:
    // What a capture is made for.
    struct Target {
        std::string deviceName;  // the device's display name
        std::string fguid;
        std::shared_ptr<DriverClient> dataSource;
        std::optional<VorcastReason> reason;    // none for the user's capture
        std::optional<VorcastTrigger> trigger;  // only with a reason
    };

    // How one capture ended: whether it ran at all (there was a capturer to run it), and one
    // entry per log that could not be collected ("retr_" name), saved ("save_" name) or sent
    // ("send_" name).
    struct Outcome {
        bool ran = true;
        std::vector<std::string> errors;
        bool succeeded() const { return ran && errors.empty(); }
    };
    using Completion = std::function<void(const Outcome& outcome)>;

    // fguid "_" the whole seconds since 1970 of `now`, then "_" reason and "_" trigger when
    // given. A trigger without a reason is left out.
    static std::string correlationID(const std::string& fguid, std::optional<VorcastReason> reason,
                                     std::optional<VorcastTrigger> trigger,
                                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    LogCapturer() = default;
    // The correlation id is fixed here, from the target and the time the capture was made.
    explicit LogCapturer(const Target& target) : correlationID_(correlationID(target.fguid, target.reason, target.trigger)) {}
    virtual ~LogCapturer() = default;

    // Ties every file and upload of this capture together; the user sees it as the Logs ID.
    const std::string& correlationID() const { return correlationID_; }

    // The user's capture: sends the result to support, or only saves it on this computer.
    // Main thread.
    virtual void captureLogs(bool sendToSupport) = 0;

    // The unattended captures: return at once, save nothing, upload in the background and call
    // `done` once with the outcome. A capturer that takes only the user's captures (the views'
    // tests) ends them at once with no errors.
    virtual void runFaultCapture(Completion done) { finishUnattended(std::move(done)); }
    virtual void runPeriodicCapture(Completion done) { finishUnattended(std::move(done)); }
    virtual void runForcedPeriodicCapture(Completion done) { finishUnattended(std::move(done)); }

protected:
    // For a capture whose id was made unique by its maker (the real run).
    explicit LogCapturer(std::string fixedCorrelationID) : correlationID_(std::move(fixedCorrelationID)) {}

private:
    static void finishUnattended(Completion done)
    {
        if (done)
            done({});
    }

    std::string correlationID_;
};

}  // namespace quiven
