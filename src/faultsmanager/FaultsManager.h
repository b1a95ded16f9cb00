// The faults of one device from its two sources, kept apart: those the device reports on its
// fault page and those the application's own checks find on the host (the controller-port page,
// the driver's ports, the cloud registration and the host's Thunderbolt cabling as the system
// profiler reports it), and both merged. Bound to the driver client's queue, on which every
// reader and writer runs.
#pragma once

#include "account/RegistrationStatus.h"
#include "faults/LogFaultManagement.h"
#include "faultsmanager/SystemProfilerCommand.h"
#include "faultsmanager/SystemProfilerError.h"
#include "foundation/ports/DriverPort.h"
#include "logpages/LogPortInfo.h"
#include "platform/dispatch/Dispatch.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

struct ThunderboltData;

class FaultsManager {
public:
    // Runs once the host checks are done, on the queue. It carries no error: a failed profiler
    // run is logged, never reported.
    using CheckCompletion = std::function<void()>;
    using SystemProfilerResult = std::expected<std::optional<std::vector<FaultInfo>>, SystemProfilerError>;

    // Both sources start absent.
    explicit FaultsManager(platform::dispatch::Queue queue);
    FaultsManager(const FaultsManager&) = delete;
    FaultsManager& operator=(const FaultsManager&) = delete;

    const platform::dispatch::Queue& queue() const { return state_->queue; }

    // The device's decoded fault page, replaced whole at each successful read.
    const std::optional<LogFaultManagement>& deviceDetectedFaults() const { return state_->deviceDetectedFaults; }
    void setDeviceDetectedFaults(std::optional<LogFaultManagement> page) { state_->deviceDetectedFaults = std::move(page); }
    // What the host checks found, each under a key of its own (an upper-case UUID text).
    const std::optional<LogFaultManagement>& appDetectedFaults() const { return state_->appDetectedFaults; }
    void setAppDetectedFaults(std::optional<LogFaultManagement> faults) { state_->appDetectedFaults = std::move(faults); }

    // Both merged; where a key stands in both, the device's fault is kept. Absent when both
    // sources are absent.
    std::optional<LogFaultManagement> faults() const;

    // Runs the host checks: the controller-port page's ports (when there is a page), the
    // registration status and the driver ports at once, then the system profiler's Thunderbolt
    // report, outside the queue. Must be called on the queue (stops the program otherwise);
    // returns at once, and the completion runs later on the queue, exactly once.
    // When the run ends, the faults found replace the recorded app faults: a fault found again
    // keeps the key and time under which it was first recorded, one no longer found is dropped,
    // and nothing found leaves the app faults absent. When the profiler fails (logged once), the
    // Thunderbolt faults of the last run that had a report stand in for this run's. A run that
    // ends after a later run has been applied changes nothing.
    void checkForAppFaults(const std::optional<LogPortInfo>& ctlrPortInfo, const std::vector<DriverPort>& ports,
                           const RegistrationStatus& registrationStatus, CheckCompletion completion);

    // Two faults that count as one: two "host.port_training" faults with equal data (absent
    // equal to absent), or two faults of the device as a whole with the same event text.
    static bool isDuplicate(const FaultInfo& a, const FaultInfo& b);
    // Of the found faults one per group of duplicates; each that duplicates a recorded app fault
    // replaced by that fault under its key.
    FaultDictionary mergedAppFaults(const FaultDictionary& found) const;

    // The checks over each record, in order; none when nothing was raised.
    static std::optional<std::vector<FaultInfo>> portInfoFaults(const std::map<std::string, PortInfo>& portinfos);
    static std::optional<std::vector<FaultInfo>> registrationFaults(const RegistrationStatus& status);
    static std::optional<std::vector<FaultInfo>> driverPortFaults(const std::vector<DriverPort>& ports);
    static std::optional<std::vector<FaultInfo>> thunderboltFaults(const ThunderboltData& topology);

    // Runs the profiler through the shared process utility and decodes its report. The completion
    // runs once, on the thread that sees the process end (on the calling thread when it cannot
    // start).
    void checkForFaultsInSystemProfiler(std::function<void(SystemProfilerResult)> completion) const;

    // The profiler and its time limit (SystemProfilerCommand::standard() unless set).
    const SystemProfilerCommand& systemProfilerCommand() const { return state_->profiler; }
    void setSystemProfilerCommand(SystemProfilerCommand command) { state_->profiler = std::move(command); }

private:
    // Everything a run's completion touches, shared with the runs still in flight so that a
    // manager that goes away before its runs end leaves them nothing dangling.
    struct State {
        explicit State(platform::dispatch::Queue q) : queue(std::move(q)) {}
        platform::dispatch::Queue queue;
        std::optional<LogFaultManagement> deviceDetectedFaults;
        std::optional<LogFaultManagement> appDetectedFaults;
        SystemProfilerCommand profiler = SystemProfilerCommand::standard();
        std::optional<std::vector<FaultInfo>> lastThunderboltFaults;  // of the last applied run with a report
        uint64_t runsStarted = 0;
        uint64_t lastRunApplied = 0;
        bool notInstalledLogged = false;  // a profiler that is not installed was said once
    };
    static void applyRun(State& state, uint64_t run, std::vector<FaultInfo> found, SystemProfilerResult profiler);
    static FaultDictionary merged(const std::optional<LogFaultManagement>& recorded, const FaultDictionary& found);

    std::shared_ptr<State> state_;
};

}  // namespace quiven
