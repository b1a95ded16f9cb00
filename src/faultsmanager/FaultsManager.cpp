/*
 * Collects the faults the application finds on the host and merges them with those the device
 * reports. A run gathers the port and registration faults at once, starts the system profiler, and
 * hops back to the queue when it ends, where applyRun combines both parts and replaces the
 * recorded app faults. Runs may overlap, so each carries a number that decides whether its result
 * is still wanted. The recorded faults, the run counters and the last Thunderbolt findings live in
 * one shared state, to be changed on the queue alone.
 */
#include "faultsmanager/FaultsManager.h"

#include "faults/thunderbolt/ThunderboltData.h"
#include "foundation/host/AppLog.h"

#include <QtCore/QUuid>

#include <fmt/format.h>

#include <unistd.h>

namespace quiven {

namespace {

// A fresh UUID on each call, so a fault found twice gets two keys; recognising it again is left to
// isDuplicate.
std::string newFaultKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

void appendFaults(std::vector<FaultInfo>& to, std::optional<std::vector<FaultInfo>> faults)
{
    if (faults)
        to.insert(to.end(), std::make_move_iterator(faults->begin()), std::make_move_iterator(faults->end()));
}

std::optional<std::vector<FaultInfo>> noneWhenEmpty(std::vector<FaultInfo> faults)
{
    if (faults.empty())
        return std::nullopt;
    return faults;
}

// Works for a type that supplies its own checks(); the faults come out in the order of the values.
template <FaultCheckable T, class Range>
std::optional<std::vector<FaultInfo>> checkEach(const Range& values)
{
    std::vector<FaultInfo> faults;
    for (const T& value : values)
        appendFaults(faults, checkForFaults(value, T::checks()));
    return noneWhenEmpty(std::move(faults));
}

}  // namespace

FaultsManager::FaultsManager(platform::dispatch::Queue queue) : state_(std::make_shared<State>(std::move(queue))) {}

std::optional<LogFaultManagement> FaultsManager::faults() const
{
    const auto& device = state_->deviceDetectedFaults;
    const auto& app = state_->appDetectedFaults;
    // With no device page the answer is the app side as it stands, which may itself be absent.
    if (!device)
        return app;
    LogFaultManagement merged = *device;
    if (app)
        merged.faults.insert(app->faults.begin(), app->faults.end());  // a common key keeps the device's fault
    return merged;
}

void FaultsManager::checkForAppFaults(const std::optional<LogPortInfo>& ctlrPortInfo, const std::vector<DriverPort>& ports,
                                      const RegistrationStatus& registrationStatus, CheckCompletion completion)
{
    state_->queue.assertCurrent();
    std::vector<FaultInfo> found;
    if (ctlrPortInfo)
        appendFaults(found, portInfoFaults(ctlrPortInfo->portinfos));
    appendFaults(found, registrationFaults(registrationStatus));
    appendFaults(found, driverPortFaults(ports));
    // Numbers start at 1 and follow the order of starting, while lastRunApplied starts at 0, so
    // the first run to end is applied whatever its number.
    const uint64_t run = ++state_->runsStarted;
    // The profiler's end arrives on another thread; everything after it happens on the queue.
    checkForFaultsInSystemProfiler([state = state_, run, found = std::move(found),
                                    completion = std::move(completion)](SystemProfilerResult result) mutable {
        // Both lambdas are mutable so that the faults and the completion can be moved onwards
        // instead of copied.
        state->queue.async([state, run, found = std::move(found), completion = std::move(completion),
                            result = std::move(result)]() mutable {
            // The result is applied before the completion runs, so the completion sees the new app
            // faults; it also runs when the result was dropped as outdated.
            applyRun(*state, run, std::move(found), std::move(result));
            if (completion)
                completion();
        });
    });
}

void FaultsManager::applyRun(State& state, uint64_t run, std::vector<FaultInfo> found, SystemProfilerResult profiler)
{
    std::optional<std::vector<FaultInfo>> thunderbolt;
    if (profiler) {
        thunderbolt = std::move(*profiler);
    } else {
        // The flag is read here before it is set below; the other way round, a missing profiler
        // would not be logged even once. Other failures are logged at each run, including runs
        // whose findings are then dropped.
        if (!profiler.error().notInstalled || !state.notInstalledLogged)
            appLog().log(fmt::format("checkForFaultsInSystemProfiler failed: {}\n", profiler.error().localizedDescription()));
        state.notInstalledLogged = state.notInstalledLogged || profiler.error().notInstalled;
        // Without a report the cabling is as the last report showed it; the other checks' findings
        // are this run's own and stand.
        thunderbolt = state.lastThunderboltFaults;
    }
    // If runs 1 and 2 overlap and 2 ends first, lastRunApplied is 2 and run 1 stops here, leaving
    // faults and remembered findings untouched.
    if (run < state.lastRunApplied)
        return;  // a later run's findings are newer than this one's
    state.lastRunApplied = run;
    // Moving the faults out above leaves the expected still holding a value, so this test still
    // means that a report came. A report without faults stores an absent list and so clears the
    // earlier findings. The copy must be taken before the list is moved away below.
    if (profiler)
        state.lastThunderboltFaults = thunderbolt;
    appendFaults(found, std::move(thunderbolt));
    FaultDictionary collection;
    for (auto& fault : found)
        collection.emplace(newFaultKey(), std::move(fault));
    if (collection.empty()) {
        state.appDetectedFaults.reset();
        return;
    }
    // The previous faults are read by merged() before the assignment replaces them, which is how
    // old keys carry over.
    state.appDetectedFaults = LogFaultManagement{merged(state.appDetectedFaults, collection)};
}

bool FaultsManager::isDuplicate(const FaultInfo& a, const FaultInfo& b)
{
    const std::string training(rawValue(FaultEventName::host_port_training));
    // Training faults are told apart by data, so two with different data both stay, even though
    // their event text is the same.
    if (a.event == training && b.event == training)
        return a.data == b.data;
    return a.isDeviceFault() && b.isDeviceFault() && a.event == b.event;
}

FaultDictionary FaultsManager::mergedAppFaults(const FaultDictionary& found) const
{
    return merged(state_->appDetectedFaults, found);
}

FaultDictionary FaultsManager::merged(const std::optional<LogFaultManagement>& recorded, const FaultDictionary& found)
{
    FaultDictionary result;
    // Keeps the first of each group of duplicates in the dictionary's iteration order, comparing
    // every fault with those already kept.
    for (const auto& [key, fault] : found) {
        bool seen = false;
        for (const auto& [k, kept] : result)
            seen = seen || isDuplicate(fault, kept);
        if (!seen)
            result.emplace(key, fault);
    }
    if (!recorded)
        return result;
    // Only faults found now are copied, so a recorded one that was not found again drops out. With
    // K1:X recorded and K2:X, K3:Y found, the outcome is K1:X, K3:Y.
    FaultDictionary out;
    for (const auto& [key, fault] : result) {
        auto earlier = std::find_if(recorded->faults.begin(), recorded->faults.end(),
                                    [&](const auto& entry) { return isDuplicate(fault, entry.second); });
        if (earlier != recorded->faults.end())
            out.emplace(earlier->first, earlier->second);  // found again: its first key and time stay
        else
            out.emplace(key, fault);
    }
    return out;
}

std::optional<std::vector<FaultInfo>> FaultsManager::portInfoFaults(const std::map<std::string, PortInfo>& portinfos)
{
    std::vector<PortInfo> ports;
    for (const auto& [name, port] : portinfos)
        ports.push_back(port);
    return checkEach<PortInfo>(ports);
}

std::optional<std::vector<FaultInfo>> FaultsManager::registrationFaults(const RegistrationStatus& status)
{
    return checkForFaults(status, RegistrationStatus::checks());
}

std::optional<std::vector<FaultInfo>> FaultsManager::driverPortFaults(const std::vector<DriverPort>& ports)
{
    return checkEach<DriverPort>(ports);
}

std::optional<std::vector<FaultInfo>> FaultsManager::thunderboltFaults(const ThunderboltData& topology)
{
    return quiven::thunderboltFaults(topology);
}

void FaultsManager::checkForFaultsInSystemProfiler(std::function<void(SystemProfilerResult)> completion) const
{
    const SystemProfilerCommand& command = state_->profiler;
    // Tested before starting so that a missing or non-executable profiler can be marked as not
    // installed, unlike a run that fails. The completion then runs right here, on the calling
    // thread.
    if (::access(command.executable.c_str(), X_OK) != 0)
        return completion(std::unexpected(SystemProfilerError{
            ProcessFailure{std::nullopt, fmt::format("{} is not installed", command.executable)}, std::nullopt, true}));
    ProcessUtility::shared().runCommand(
        command.executable, SystemProfilerCommand::arguments(), command.timeout, false,
        [completion = std::move(completion)](ProcessResult result) {
            if (!result)
                return completion(std::unexpected(SystemProfilerError{result.error(), std::nullopt}));
            // The run itself can succeed and still yield no text, which is reported as an encoding
            // failure rather than passed to the decoder.
            if (!*result)
                return completion(std::unexpected(SystemProfilerError{ProcessFailure::of(ProcessError::dataEncoding), std::nullopt}));
            auto topology = json::decode<ThunderboltData>(**result);
            if (!topology)
                return completion(std::unexpected(SystemProfilerError{std::nullopt, topology.error()}));
            // An absent list here is a success that means no faults, not a failure.
            completion(quiven::thunderboltFaults(*topology));
        });
}

}  // namespace quiven
