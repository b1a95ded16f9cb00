// The application's one diagnostic-log service: it starts the captures of a device's logs and
// asks the user what to do with the logs of a capture they start (main thread), and takes the
// forced captures the driver client starts after it changed a device (any thread but the
// driver queue).
#pragma once

#include "logcapture/LogCapturer.h"
#include "logcapture/VorcastTrigger.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quiven {

class DriverClient;

class LoggerService {
public:
    // Makes the capturer of one capture.
    using CapturerFactory = std::function<std::shared_ptr<LogCapturer>(LogCapturer::Target target)>;
    // The reason of every forced capture.
    static constexpr const char* kForcedReason = "PERIODIC_FORCED";
    // One forced capture as it was asked for.
    struct ForcedCapture {
        std::string fguid;
        std::shared_ptr<DriverClient> driverClient;
        VorcastTrigger trigger;
        std::string reason;
    };
    // Sees each forced capture on the thread that asked for it (tests).
    using ForcedCaptureHook = std::function<void(const ForcedCapture& capture)>;

    // Made on first use.
    static LoggerService& shared();

    // Installed by the application (or a test); until then a capture is only logged. An empty
    // factory takes the installed one away.
    void setCapturerFactory(CapturerFactory factory);
    CapturerFactory capturerFactory();

    // The user's capture of one device: its display name from the records the driver client
    // holds, then the question below. Without a driver client there is nothing to capture from
    // (logged).
    void captureLogs(const std::string& fguid, const std::shared_ptr<DriverClient>& driverClient);

    // Asks the user whether to send the device's logs to support, save them on this computer or
    // cancel; either of the first two starts a capture with that choice on the main queue. Returns
    // once the question is answered.
    void askToCapture(const std::string& deviceName, const std::string& fguid, std::shared_ptr<DriverClient> driverClient);

    // The unattended captures after a device fault and on the periodic timer: reasons "FAULT"
    // and "PERIODIC_USER", no trigger. Each reads the device's records through the driver
    // client's synchronous getters (never on the driver queue), makes one capturer and starts it,
    // and returns at once. `done` is called once with the capture's outcome, also when there is
    // nothing to capture with (no driver client or no capturer: not `ran`, logged).
    void captureFaultLogs(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                          LogCapturer::Completion done = {});
    void capturePeriodicLogs(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                             LogCapturer::Completion done = {});

    // A capture of the device's logs with reason "PERIODIC_FORCED" and the trigger; returns at
    // once and reports nothing. It reads the device's records through the driver client's
    // synchronous getters, so it is never called on the driver queue. The request is logged and
    // handed to the hook, then captured like the unattended captures above once the
    // application has installed its capturer. (LoggerServiceForced.cpp)
    void captureForcedPeriodicLogs(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                   VorcastTrigger trigger);
    void setForcedCaptureHook(ForcedCaptureHook hook);

private:
    // Starts one unattended capture; the capturer factory's library installs it with the
    // factory, since reading the device's records needs the driver client, which stands above
    // this class's own library.
    using UnattendedStart = std::function<void(LoggerService& service, const std::string& fguid,
                                               std::shared_ptr<DriverClient> driverClient, VorcastReason reason,
                                               std::optional<VorcastTrigger> trigger, LogCapturer::Completion done)>;
    void startUnattended(const std::string& fguid, std::shared_ptr<DriverClient> driverClient, VorcastReason reason,
                         std::optional<VorcastTrigger> trigger, LogCapturer::Completion done);

    // The factory is installed on the main thread and read by captures on any thread.
    std::mutex factoryMutex_;
    CapturerFactory capturerFactory_;
    UnattendedStart unattendedStart_;
    std::mutex hookMutex_;
    ForcedCaptureHook forcedCaptureHook_;
};

}  // namespace quiven
