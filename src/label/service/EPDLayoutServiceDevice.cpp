// The layout service's side of the device: the resource reads and writes and the label commands
// as tasks over the driver client's completion forms, and the device's facts as renderer
// properties.
#include "label/service/EPDLayoutService.h"

#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "foundation/host/HostInfo.h"
#include "foundation/logger/Logger.h"
#include "label/service/EPDDomainError.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogSpace.h"
#include "platform/dispatch/Dispatch.h"

#include <chrono>

namespace quiven {

namespace {

using Bytes = EPDLayoutService::Bytes;
using BytesCompletion = std::function<void(std::optional<Bytes>, std::optional<LocalizedError>)>;

// The driver client's answer through the resource calls' rule, as the awaiter takes it.
BytesCompletion resourceRule(BytesCompletion done)
{
    return [done = std::move(done)](std::optional<Bytes> bytes, std::optional<LocalizedError> error) {
        auto result = EPDLayoutService::resourceResult(std::move(bytes), std::move(error));
        if (result)
            done(std::move(*result), std::nullopt);
        else
            done(std::nullopt, result.error());
    };
}

}  // namespace

std::expected<Bytes, LocalizedError> EPDLayoutService::resourceResult(std::optional<Bytes> bytes,
                                                                      std::optional<LocalizedError> error)
{
    // Bytes win over an error beside them; neither is the empty domain's error with code 0.
    if (bytes)
        return std::move(*bytes);
    return std::unexpected(error ? *error : LocalizedError(EPDDomainError{"", 0}));
}

EPDLayoutService::Sent<Bytes> EPDLayoutService::sendResource(const char* name, std::function<void(BytesCompletion)> start)
{
    auto self = shared_from_this();
    // Resumed once, on the main thread, from the completion the driver client calls on its queue.
    // A named awaiter: g++ 12 destroys a temporary of a co_await operand that holds a lambda twice.
    CompletionAwaiter<std::optional<Bytes>> awaiter(
        name, [start = std::move(start)](BytesCompletion done) { start(resourceRule(std::move(done))); });
    auto answer = co_await awaiter;
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return std::move(**answer);
}

EPDLayoutService::Sent<Bytes> EPDLayoutService::send(DeviceReadCommand command, std::shared_ptr<DriverClient> dataSource)
{
    platform::dispatch::Queue::main().assertCurrent();
    return sendResource("send(readDeviceResourceCmd:dataSource:)",
                        [command = std::move(command), dataSource](BytesCompletion done) {
                            dataSource->readResourceOnDevice(command.fguid, command.type, command.gid, std::move(done));
                        });
}

EPDLayoutService::Sent<Bytes> EPDLayoutService::send(DeviceWriteCommand command, std::shared_ptr<DriverClient> dataSource)
{
    platform::dispatch::Queue::main().assertCurrent();
    return sendResource("send(writeDeviceResourceCmd:dataSource:)",
                        [command = std::move(command), dataSource](BytesCompletion done) {
                            dataSource->writeResourceOnDevice(command.fguid, command.type, command.gid, command.data,
                                                              std::move(done));
                        });
}

EPDLayoutService::Sent<void> EPDLayoutService::sendLabel(std::string title, std::string fguid, uint32_t op, uint32_t arg,
                                                         std::shared_ptr<DriverClient> dataSource)
{
    platform::dispatch::Queue::main().assertCurrent();
    auto self = shared_from_this();
    CompletionAwaiter<void> awaiter("send(deviceLabelCmd:dataSource:)", [fguid, op, arg, dataSource](ErrorCompletion done) {
        dataSource->reloadLabelOnDevice(fguid, op, arg, std::move(done));
    });
    auto answer = co_await awaiter;
    if (!answer) {
        Logger::shared().logError(title + ": Error " + answer.error().localizedDescription(), LogCategory::epd);
        co_return std::unexpected(answer.error());
    }
    Logger::shared().logDebug(title + ": Success", LogCategory::epd);
    co_return std::expected<void, LocalizedError>();
}

std::string EPDLayoutService::capacityText(int64_t value)
{
    if (value > 999'999'999'999)
        return std::to_string(value / 1'000'000'000'000) + "T";
    return std::to_string(value / 1'000'000'000) + "G";
}

void EPDLayoutService::setPropString(const std::string& name, const std::string& value)
{
    platform::dispatch::Queue::main().assertCurrent();
    epd_set_prop_string(ed_, name.c_str(), value.c_str());
}

void EPDLayoutService::applyDeviceProperties(const std::string& fguid, DriverClient& dataSource)
{
    platform::dispatch::Queue::main().assertCurrent();
    if (!ed_)
        return;
    const std::optional<LogFWInfo> fwinfo = dataSource.getFWInfoForDevice(fguid);
    const std::optional<LogSpace> space = dataSource.getSpaceInfoForDevice(fguid);
    const std::map<std::string, std::string> hosts = dataSource.getHostsForDevice(fguid, false, {});

    if (fwinfo && fwinfo->qvn) {
        const QvnInfo& qvn = *fwinfo->qvn;
        for (const auto& [name, field] : {std::pair{"qvn.model", &qvn.model}, {"qvn.sn", &qvn.fguid},
                                          {"qvn.fw", &qvn.version}, {"qvn.fr", &qvn.fr}})
            if (*field)
                setPropString(name, **field);
    }
    // The map has no order of its own to keep: this host when it runs on the device, else the
    // host of the lowest id, so the label names the same host on every load.
    if (!hosts.empty()) {
        const std::optional<std::string> self = kextHostID();
        const auto mine = self ? hosts.find(*self) : hosts.end();
        setPropString("qvn.hostname", (mine != hosts.end() ? mine : hosts.begin())->second);
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    epd_set_prop_int(ed_, "qvn.sync", int64_t(now.count()));
    if (space && space->free)
        setPropString("qvn.free", capacityText(*space->free));
    if (space && space->size)
        setPropString("qvn.size", capacityText(*space->size));
    if (space && space->used && space->size && *space->size > 0)
        epd_set_prop_int(ed_, "qvn.pct", int64_t(double(*space->used) / double(*space->size) * 100.0));
}

}  // namespace quiven
