// Taking a whole device out of use: ejecting its volumes, restarting it, and the user's
// disconnect of one or all devices with its questions, its shutdown of each device and its
// report. The questions are asked on the main thread before the driver queue is involved, so no
// step holds the queue while the user decides.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driverclient/CollectedError.h"
#include "driverclient/DisconnectCancelled.h"
#include "driverclient/OperationFrame.h"
#include "foundation/DisplayNames.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

namespace {

using platform::dispatch::Group;
using platform::dispatch::QoS;
using platform::dispatch::Queue;
using Error = std::optional<LocalizedError>;

// What one run of several operations shares: the group its steps enter and leave, and the
// failure they report.
struct Run {
    // Each step enters before it starts and leaves in its answer, so the count cannot reach zero
    // while a step is still outstanding.
    Group group;
    // Steps store their result even when it is empty. It is read only in a notify block, after the
    // steps counted there have answered.
    CollectedError error;
};

// Eject answers arrive on this global queue and not on the driver queue, so a caller that then
// needs a device client must hop back, as shutdownDevice does.
Queue ejectAnswerQueue() { return Queue::global(QoS::UserInitiated); }

// Only the second button means yes; the first button and every other response count as a refusal.
bool goesOn(ModalResponse response) { return response == ModalResponse::alertSecondButtonReturn; }

}  // namespace

// Finds a device by its presence in the map, attached or not. The shared pointer lets the caller
// keep the client even if the map drops it later.
std::shared_ptr<DeviceClient> DriverClient::knownDevice(const std::string& fguid) const
{
    notificationQueue_.assertCurrent();
    auto it = connectedDevicesPrivate_.find(fguid);
    return it == connectedDevicesPrivate_.end() ? nullptr : it->second;
}

void DriverClient::ejectDevice(std::string fguid, ErrorCompletion completion) const
{
    // The weak handle keeps a waiting block from prolonging the driver client's life; a client
    // gone by then is answered as an error.
    notificationQueue_.async([weak = handle_, fguid = std::move(fguid), completion = std::move(completion)] {
        auto answer = [&completion](Error error) {
            // The completion is copied into the inner block, because the helper only refers to the
            // outer block's capture, which may be gone when the inner one runs.
            ejectAnswerQueue().async([completion, error] { completion(error); });
        };
        auto self = weak.lock();
        if (!self) {
            answer(LocalizedError(DriverError::driverObjectDNE));
            return;
        }
        // A device whose client lost its attachment may still hold volumes: it is not checked.
        std::shared_ptr<DeviceClient> device = self->knownDevice(fguid);
        if (!device) {
            appLog().log(fmt::format("ejectDevice: no attached device with fguid {}", fguid));
            answer(LocalizedError(DriverError::deviceDNE));
            return;
        }
        auto run = std::make_shared<Run>();
        run->group.enter();
        device->ejectAll([run](Error error) {
            run->error.store(error);
            run->group.leave();
        });
        run->group.notify(ejectAnswerQueue(), [run, completion] { completion(run->error.value()); });
    });
}

Awaited<void> DriverClient::ejectDevice(std::string fguid) const
{
    // Captures a plain this, unlike the completion form's weak handle, so the client must still
    // exist when the awaiter calls the lambda.
    return OperationFrame::awaitable<void>("ejectDevice(fguid:)", [this, fguid = std::move(fguid)](ErrorCompletion done) {
        ejectDevice(fguid, std::move(done));
    });
}

Awaited<void> DriverClient::restartDevice(std::string fguid) const
{
    // Named before the eject, which may change what the records say.
    const std::string name = deviceName(getHWConfForDevice(fguid), getFWInfoForDevice(fguid), fguid);
    auto ejected = co_await ejectDevice(fguid);
    // A failed eject ends the restart here, so the device is not reset while volumes may still be
    // mounted.
    if (!ejected)
        co_return std::unexpected(
            LocalizedError(DriverError::restartEjectFailed(name, ejected.error().localizedDescription())));
    // Unlike the eject, the reset requires an attached device. An unattached one can therefore get
    // through the eject and fail here with deviceDNE, wrapped as restartResetFailed; its volumes
    // stay ejected.
    auto reset = co_await resetDevice(fguid, DeviceNSSR::halt);
    if (!reset)
        co_return std::unexpected(LocalizedError(DriverError::restartResetFailed(reset.error().localizedDescription())));
    co_return {};
}

void DriverClient::disconnectDevice(const std::optional<std::string>& fguid, bool all) const
{
    Queue::main().assertCurrent();
    // Without a GUID the invalid one stands in, since the delegate's calls take a GUID even when
    // all devices are meant.
    const std::string working = fguid.value_or(invalidGUID());
    std::optional<LogHWConf> hwconf;
    std::optional<LogFWInfo> fwinfo;
    if (!all) {
        hwconf = getHWConfForDevice(working);
        fwinfo = getFWInfoForDevice(working);
    }
    auto delegate = uiDelegate();
    if (!delegate || !goesOn(delegate->confirmDisconnect(hwconf, fwinfo, working)))
        return;
    // The list is read after the user has agreed, so it reflects devices that came or went while
    // the question was open.
    const std::vector<std::string> targets = all ? connectedDevices() : std::vector<std::string>{working};
    auto run = std::make_shared<Run>();
    // Each call may ask its own daisy-chain question, and an earlier device's shutdown may already
    // be running meanwhile. A refusal skips that device only: with three targets and the second
    // declined, the first and third still go ahead.
    for (const std::string& target : targets) {
        run->group.enter();
        shutdownDevice(target, [run](Error error) {
            run->error.store(error);
            run->group.leave();
        });
    }
    // The report uses the records read before the shutdown, as the device may no longer be known
    // by now.
    run->group.notify(Queue::main(), [weak = handle_, run, hwconf, fwinfo, working, all] {
        auto self = weak.lock();
        auto delegate = self ? self->uiDelegate() : nullptr;
        if (!delegate)
            return;
        const Error error = run->error.value();
        // The user declined the only device: as after a Cancel, nothing more is shown.
        if (!all && error && error->as<DisconnectCancelled>())
            return;
        delegate->disconnectFinished(hwconf, fwinfo, working, error);
    });
}

// Works in two stages: the first ejects the volumes, announces the disconnect and terminates the
// containers; the second, entered only if nothing failed, shuts down the ports. The completion is
// answered on the driver queue on every path, including a refusal.
void DriverClient::shutdownDevice(std::string fguid, ErrorCompletion completion) const
{
    Queue::main().assertCurrent();
    const auto hwconf = getHWConfForDevice(fguid);
    const auto fwinfo = getFWInfoForDevice(fguid);
    // This waits for a synchronous block on the driver queue, so it must not run there. An unknown
    // device reads as not chained, skips the question and is reported by the eject instead.
    if (deviceDaisyChained(fguid)) {
        auto delegate = uiDelegate();
        if (!delegate || !goesOn(delegate->confirmDaisyChain(hwconf, fwinfo, fguid))) {
            // Nothing was changed; the run that waits for this device still hears of it.
            notificationQueue_.async([completion, name = deviceName(hwconf, fwinfo, fguid)] {
                completion(LocalizedError(DisconnectCancelled{name}));
            });
            return;
        }
    }
    const Queue queue = notificationQueue_;
    auto run = std::make_shared<Run>();
    run->group.enter();
    ejectDevice(fguid, [run, queue, weak = handle_, fguid](Error error) {
        if (error) {
            run->error.store(error);
        } else {
            // Entered before the outer leave below: the count goes from 1 to 2 and back to 1, so
            // the final notify waits for the queued block.
            run->group.enter();
            queue.async([run, weak, fguid] {
                auto self = weak.lock();
                std::shared_ptr<DeviceClient> device = self ? self->knownDevice(fguid) : nullptr;
                // The client is checked first because a missing one also leaves device null, and
                // would otherwise be reported as deviceDNE.
                if (!self) {
                    run->error.store(LocalizedError(DriverError::driverObjectDNE));
                } else if (!device) {
                    run->error.store(LocalizedError(DriverError::deviceDNE));
                } else if (auto refused = device->setDisconnect(true)) {
                    // After a refusal no container is terminated, and the stored error keeps the
                    // second stage from shutting down ports; the volumes remain ejected.
                    appLog().log(fmt::format("shutdownDevice: failed to notify kext: {}", refused->localizedDescription()));
                    run->error.store(refused);
                } else {
                    // The volumes are ejected already.
                    std::vector<std::string> containers;
                    for (const auto& [nguid, storage] : device->storageDevices())
                        containers.push_back(nguid);
                    for (const std::string& nguid : containers) {
                        run->group.enter();
                        device->terminateContainer(nguid, false, false,
                                                   [run](std::optional<std::string>, Error terminated) {
                                                       run->error.store(terminated);
                                                       run->group.leave();
                                                   });
                    }
                }
                // Leaves only after every container has entered. With two containers the count
                // rises from 1 to 3, drops to 2 here and reaches zero when both have answered.
                run->group.leave();
            });
        }
        run->group.leave();
    });
    run->group.notify(queue, [run, queue, weak = handle_, fguid, completion] {
        auto self = weak.lock();
        if (!self) {
            completion(LocalizedError(DriverError::driverObjectDNE));
            return;
        }
        if (auto failed = run->error.value()) {
            appLog().log(fmt::format("shutdownDevice failed: async error: {}", failed->localizedDescription()));
            // Announced after a failure too, since steps before it, such as the eject, may already
            // have taken effect.
            self->notify(DriverChange::onDemond);
            completion(failed);
            return;
        }
        // Looked up afresh, because the device may have been removed while the containers were
        // being terminated.
        std::shared_ptr<DeviceClient> device = self->knownDevice(fguid);
        if (!device) {
            appLog().log(fmt::format("shutdownDevice failed: no device with fguid {}", fguid));
            self->notify(DriverChange::onDemond);
            completion(LocalizedError(DriverError::deviceDNE));
            return;
        }
        std::vector<uint16_t> ports;
        for (const auto& [cntlid, port] : device->connectedPorts())
            ports.push_back(cntlid);
        // The first group has already fired, so the ports are counted in one of their own; the
        // error collector is carried over.
        Group portsDone;
        for (uint16_t cntlid : ports) {
            portsDone.enter();
            device->shutdown(cntlid, [run, portsDone](Error error) {
                run->error.store(error);
                portsDone.leave();
            });
        }
        portsDone.notify(queue, [run, weak, completion] {
            // The first stage left no error, or this point would not be reached, so one found here
            // comes from a port.
            const Error error = run->error.value();
            if (error)
                appLog().log(fmt::format("shutdownDevice shutdownPort failed: {}", error->localizedDescription()));
            if (auto self = weak.lock())
                self->notify(DriverChange::onDemond);
            completion(error);
        });
    });
}

}  // namespace quiven
