// The HANDOFF sub-operations of this host: starting and cancelling a hand-over, and answering
// the device's hand-over events, with what each needs around it (the manager's or the user's
// answer, terminating or attaching the container here, the busy reports).
#include "device/DeviceClient.h"

#include "deviceapi/DriverClientBase.h"
#include "deviceapi/DriverError.h"
#include "device/CommandRoad.h"
#include "device/HandoffData.h"
#include "device/VolumeSounds.h"
#include "driver/DriverInterface.h"
#include "foundation/host/AppLog.h"
#include "handoff/HandoffManager.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <limits>

namespace quiven {

namespace {

// The values double as indexes into kCommands, so the two lists must keep the same order: opStart
// is 0 and picks driver_cmd_handoff_container, opBusy is 7 and picks driver_cmd_handoff_busy. A
// new operation needs its entry at the same place in both.
enum SubOp : uint8_t { opStart, opNotify, opConfirm, opDecline, opEject, opAccept, opKill, opBusy };

using HandoffCommand = void (*)(driver_con, driver_port, uint32_t, const void*, size_t, driver_cb, void*);
constexpr HandoffCommand kCommands[] = {driver_cmd_handoff_container, driver_cmd_handoff_notify,
                                        driver_cmd_handoff_confirm,   driver_cmd_handoff_decline,
                                        driver_cmd_handoff_eject,     driver_cmd_handoff_accept,
                                        driver_cmd_handoff_kill,      driver_cmd_handoff_busy};

// Reports a failure found before a command is sent. The completion runs at once on the caller's
// stack, with job id 0 because there is no job to name.
void fail(const DeviceClient::HandoffCompletion& completion, const DriverError& error)
{
    completion(0, LocalizedError(error));
}

}  // namespace

// Finds the port that the arguments name as this host's own controller. A local id of 0 counts as
// "none" and skips the lookup. The port's state is not looked at here, and the result is a copy,
// so it stays usable after connectedPorts_ changes.
std::optional<DriverPort> DeviceClient::handoffPort(const HandoffArguments& args) const
{
    const uint16_t local = args.localControllerID();
    auto it = local ? connectedPorts_.find(local) : connectedPorts_.end();
    if (it == connectedPorts_.end())
        return std::nullopt;
    return it->second;
}

// Picks the longest wait for a password: a limit set on the client wins, then the environment
// variable, then 300 seconds.
platform::dispatch::Clock::duration DeviceClient::handoffPasswordLimit() const
{
    if (handoffPasswordLimit_)
        return *handoffPasswordLimit_;
    if (const char* setting = std::getenv("QUIVEN_HANDOFF_PASSWORD_TIME_LIMIT")) {
        char* end = nullptr;
        long seconds = std::strtol(setting, &end, 10);
        // The whole text must be a positive number of seconds. "90" gives 90 seconds, while "90s",
        // "0", "-5" and an empty text all fall through to the default.
        if (end != setting && *end == '\0' && seconds > 0)
            return std::chrono::seconds(seconds);
    }
    return std::chrono::seconds(300);
}

// The one way out for the sub-operations in this file: encode the arguments, check the size, then
// run the command that the sub-operation selects. `id` is the namespace id for opStart and the job
// id for the others. A failure on the way is told through the completion, so callers need no
// result to check.
void DeviceClient::sendHandoff(uint8_t subop, const DriverPort& port, uint32_t id, const HandoffArguments& args,
                               HandoffCompletion completion)
{
    auto buffer = args.encodedBuffer();
    if (!buffer) {
        fail(completion, DriverError::encodeFailed);
        return;
    }
    // The library would end a document beyond the port's transfer size without sending it and
    // report that as a success with job id 0: refuse it here, where the caller can hear it.
    const size_t page = CommandRoad::pageSize();
    // One byte is added to the document's size before rounding up to whole pages. With a page of
    // 4096 bytes, a document of 4095 bytes stays at 4096, but one of 4096 bytes becomes 8192. The
    // widening to 64 bits comes before the sum.
    const uint64_t rounded = (uint64_t(buffer->size()) + 1 + page - 1) / page * page;
    // A transfer size of 0 sets no bound here, so the check is skipped. A rounded size equal to
    // the limit still passes.
    if (port.mdts() != 0 && rounded > port.mdts()) {
        appLog().log(fmt::format("handoff data len {} exceeds mdts {}\n", rounded, port.mdts()));
        fail(completion, DriverError::encodeFailed);
        return;
    }
    // The port is handed on so that the command leaves through the one whose transfer size was
    // just checked. Both lambdas capture this call's locals by reference and must not be kept
    // beyond it; what has to last until the answer belongs in the HandoffData context.
    CommandRoad::run<HandoffData>(
        *this, completion,
        [&](std::shared_ptr<DeviceClient> self, const HandoffData::Completion& c) {
            return std::make_shared<HandoffData>(std::move(self), args, c);
        },
        [&](const DriverPort& p, HandoffData&, void* value) {
            // `subop` indexes the table without a range check, so callers must pass a SubOp value.
            kCommands[subop]({userClientVersion_, connectHandle_}, {p.mdts(), p.cntlid()}, id, buffer->data(),
                             buffer->size(), handoffOpDone, value);
        },
        &port);
}

// Starts a hand-over of the container `nguid` between two hosts given by their host ids. The
// controller ids the command needs are looked up in the controller port page, so that page must
// have been read before.
void DeviceClient::handoffContainer(const std::string& nguid, const std::string& srcId, const std::string& dstId,
                                    HandoffType type, HandoffCompletion completion)
{
    // The maps and the port page read below belong to the driver client's queue and have no lock.
    queue_.assertCurrent();
    // refreshPortInfo stores this page once both of its reads have decoded. Until the page is
    // there, the hosts cannot be resolved and the start is refused.
    if (!ctlrPortInfo_) {
        fail(completion, DriverError::deviceDNE);
        return;
    }
    auto storage = storageDevices_.find(nguid);
    // A storage device can be known by its GUID and still have no namespace id, which is as
    // useless to the command as an unknown container.
    if (storage == storageDevices_.end() || !storage->second->nsInfo().nsid) {
        fail(completion, DriverError::containerDNE);
        return;
    }
    // The command's namespace field holds 32 bits; the device reports no larger ids.
    const int64_t nsid = *storage->second->nsInfo().nsid;
    // The check must stand before the cast further down: 4294967296 would be cut to 0 and name
    // another namespace.
    if (nsid < 0 || nsid > std::numeric_limits<uint32_t>::max()) {
        fail(completion, DriverError::containerDNE);
        return;
    }
    int64_t srcCntlid = 0, dstCntlid = 0;
    std::string srcName, dstName;
    // The loop runs to the end, so if a host has several usable ports the last one visited wins.
    // The two comparisons are independent, so a single port may match both the source and the
    // destination.
    for (const auto& [name, info] : ctlrPortInfo_->portinfos) {
        // Skips loop ports, ports whose stated condition is not PS_QRUN, ports with aer equal to
        // false, and ports without a host id. A port that states no condition at all is kept.
        if (info.loop.value_or(false) || (info.state && *info.state != "PS_QRUN") || info.aer == false || !info.hostid)
            continue;
        if (*info.hostid == srcId) {
            // A missing controller id becomes 0, which the check after the loop treats like a host
            // that was not found.
            srcCntlid = info.cntlid.value_or(0);
            srcName = info.hostname.value_or("");
        }
        if (*info.hostid == dstId) {
            dstCntlid = info.cntlid.value_or(0);
            dstName = info.hostname.value_or("");
        }
    }
    // Both ends must be resolved, so a hand-over to a host without a usable port is refused before
    // anything is sent.
    if (srcCntlid == 0 || dstCntlid == 0) {
        fail(completion, DriverError::deviceDNE);
        return;
    }
    HandoffArguments args{HandoffArg{type, nsid, std::nullopt, 1}, HandoffHost{srcCntlid, srcId, srcName},
                          HandoffHost{dstCntlid, dstId, dstName}};
    // Of the two controllers in the arguments, the command goes through the one that
    // localControllerID() names, and that port must be connected here.
    auto port = connectedPorts_.find(args.localControllerID());
    if (port == connectedPorts_.end()) {
        fail(completion, DriverError::deviceDNE);
        return;
    }
    sendHandoff(opStart, port->second, static_cast<uint32_t>(nsid), args, std::move(completion));
}

// Sends the caller's arguments on unchanged under the given job. With no connected port for the
// local controller, nothing is sent and the completion gets deviceDNE.
void DeviceClient::handoffNotify(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion)
{
    auto port = handoffPort(args);
    if (!port)
        return fail(completion, DriverError::deviceDNE);
    sendHandoff(opNotify, *port, jobid, args, std::move(completion));
}

// Takes the same path as handoffNotify with the busy sub-operation. It leaves handoffBusyTimers_
// alone; handoffAccept starts and stops the repeated reports.
void DeviceClient::handoffBusy(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion)
{
    auto port = handoffPort(args);
    if (!port)
        return fail(completion, DriverError::deviceDNE);
    sendHandoff(opBusy, *port, jobid, args, std::move(completion));
}

// Cancels a job by its id alone: the arguments come from activeHandoffs_, which also decides the
// port. An unknown job ends with containerDNE. Since the entry stays, a second cancel before the
// job is done sends another kill.
void DeviceClient::handoffCancel(uint32_t jobid, HandoffCompletion completion)
{
    auto known = activeHandoffs_.find(jobid);
    if (known == activeHandoffs_.end())
        return fail(completion, DriverError::containerDNE);
    // The entry stays until the job page reports the job done.
    auto port = handoffPort(known->second);
    if (!port)
        return fail(completion, DriverError::deviceDNE);
    sendHandoff(opKill, *port, jobid, known->second, std::move(completion));
}

// Kills a job for which the caller has a port but no arguments. It consults neither
// activeHandoffs_ nor connectedPorts_; the arguments carry just the port's controller id, in the
// place handoffContainer uses for the source host.
void DeviceClient::handoffKill(uint32_t jobid, const DriverPort& port, HandoffCompletion completion)
{
    HandoffArguments args{std::nullopt, HandoffHost{port.cntlid(), std::nullopt, std::nullopt}, std::nullopt};
    sendHandoff(opKill, port, jobid, args, std::move(completion));
}

// Puts a hand-over request to the manager and sends confirm or decline according to the answer.
// The completion reports how that command went, so a declined request can still end without an
// error.
void DeviceClient::handoffConfirm(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion)
{
    auto port = handoffPort(args);
    if (!port)
        return fail(completion, DriverError::deviceDNE);
    // An empty GUID means the container could not be resolved through this client. The completion
    // then gets an error and no command is sent to the device, not even a decline.
    const std::string nguid = args.containerGUID(*this);
    if (nguid.empty())
        return fail(completion, DriverError::deviceDNE);
    auto driver = driverHandle_.lock();
    auto manager = driver ? driver->handoffManager() : nullptr;
    if (!manager) {
        // Nobody can ask the user: the job must not wait for an answer that never comes.
        appLog().log("handoffConfirm: no handoff manager, declining\n");
        sendHandoff(opDecline, *port, jobid, args, std::move(completion));
        return;
    }
    // The manager answers on the main queue; the command leaves from the driver client's.
    manager->confirmHandoffRequest(args, deviceFGUID_, nguid,
                            [self = shared_from_this(), queue = queue_, port = *port, jobid, args,
                             completion](ModalResponse response) {
                                // The lambda holds copies of the port and the arguments, because
                                // the caller's references may be gone by the time of the answer.
                                // It also holds a strong reference to this client, so a late
                                // answer still reaches the device.
                                queue.async([self, port, jobid, args, completion, response] {
                                    // Whatever is not OK counts as a refusal.
                                    self->sendHandoff(response == ModalResponse::OK ? opConfirm : opDecline, port, jobid,
                                                      args, completion);
                                });
                            });
}

// Gives the container up on this host: it is terminated here first, and the device is told
// afterwards. A successful terminate leads to eject, a failed one to kill.
void DeviceClient::handoffEject(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion)
{
    auto port = handoffPort(args);
    if (!port)
        return fail(completion, DriverError::deviceDNE);
    const std::string nguid = args.containerGUID(*this);
    // The type is required because it decides below whether the terminate is forced.
    if (nguid.empty() || !args.arg || !args.arg->type)
        return fail(completion, DriverError::deviceDNE);
    // Giving a container up to a "take" does not wait for the volumes' users.
    const bool force = *args.arg->type == HandoffType::take;
    // The terminate holds the client weakly, unlike the question in handoffConfirm. If the client
    // goes away meanwhile, the completion gets deviceDNE and neither eject nor kill is sent.
    std::weak_ptr<DeviceClient> weak = weak_from_this();
    terminateContainer(nguid, true, force,
                       [weak, port = *port, jobid, args, completion](std::optional<std::string>,
                                                                     std::optional<LocalizedError> error) {
                           auto self = weak.lock();
                           if (!self)
                               return fail(completion, DriverError::deviceDNE);
                           // After a failed terminate the completion receives the outcome of the
                           // kill, while the terminate's own error goes to the log.
                           if (error) {
                               appLog().log(fmt::format("terminate for handoffEject() failed: {}\n",
                                                        error->localizedDescription()));
                               self->sendHandoff(opKill, port, jobid, args, completion);
                               return;
                           }
                           VolumeSounds::playVolumeUnmount();
                           // Eject must follow the successful terminate; sent earlier, it would
                           // tell the device to go on while the container may still be in use
                           // here.
                           self->sendHandoff(opEject, port, jobid, args, completion);
                       });
}

// Takes a container over: start the busy reports, ask for the password, attach the container here,
// then send accept. Any failure after the question has been prepared ends in a kill, so the job is
// not left hanging. The answer, the time limit and a missing user interface all pass through
// onQueue into `finish`.
void DeviceClient::handoffAccept(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion)
{
    auto found = handoffPort(args);
    if (!found)
        return fail(completion, DriverError::deviceDNE);
    const DriverPort port = *found;
    const std::string nguid = args.containerGUID(*this);
    auto state = args.containerPasswordState(*this);
    if (nguid.empty() || !state)
        return fail(completion, DriverError::deviceDNE);
    auto driver = driverHandle_.lock();
    // The manager is merely told here. Unlike in handoffConfirm, its absence does not stop the
    // job.
    if (auto manager = driver ? driver->handoffManager() : nullptr)
        manager->handoffAccepted(args, deviceFGUID_, nguid);
    // The map's entry does not keep the timer alive; the copy captured by `finish` does. Accepting
    // the same job again replaces the entry.
    BusyTimer timer = makeHandoffBusyTimer(jobid, args);
    handoffBusyTimers_[jobid] = timer;

    // The password answer, the bounded wait for it and the missing user interface all end here,
    // once: the busy reports stop, and the job is accepted or killed.
    struct Waiting {
        std::atomic<bool> answered{false};
    };
    // Shared by all copies of `finish` and by the time limit's block, so they agree on whether an
    // answer has been taken.
    auto waiting = std::make_shared<Waiting>();
    std::weak_ptr<DeviceClient> weak = weak_from_this();
    auto finish = [weak, waiting, timer, port, jobid, args, nguid, completion](
                      ModalResponse response, std::optional<std::string> password, bool isDevice) {
        // The exchange returns the earlier value: the first caller sees false and goes on, later
        // ones see true and leave. The completion is therefore not called twice when an answer and
        // the time limit come close together.
        if (waiting->answered.exchange(true))
            return;
        // Cancelled before the client is looked up, so the reports stop even when the client is
        // gone.
        timer->cancel();
        auto self = weak.lock();
        if (!self)
            return fail(completion, DriverError::deviceDNE);
        // Erases the entry if it still refers to this very timer. A later accept of the same job
        // may have put its own there, and that one must stay.
        if (auto t = self->handoffBusyTimers_.find(jobid);
            t != self->handoffBusyTimers_.end() && t->second.lock() == timer)
            self->handoffBusyTimers_.erase(t);
        // The user's refusal, the elapsed limit and a missing user interface arrive here alike and
        // kill the job.
        if (response != ModalResponse::OK) {
            appLog().log("handoffAccept unable to collect password\n");
            self->sendHandoff(opKill, port, jobid, args, completion);
            return;
        }
        self->attachContainer(nguid, password, isDevice, false,
                              [weak, port, jobid, args, completion](std::optional<std::string>,
                                                                    std::optional<LocalizedError> error) {
                                  auto self = weak.lock();
                                  if (!self)
                                      return fail(completion, DriverError::deviceDNE);
                                  // The password is not asked for again after a failed attach: the
                                  // job is killed, and the completion gets the kill's outcome.
                                  if (error) {
                                      appLog().log(fmt::format("attach for handoffAccept() failed: {}\n",
                                                               error->localizedDescription()));
                                      self->sendHandoff(opKill, port, jobid, args, completion);
                                      return;
                                  }
                                  VolumeSounds::playVolumeMount();
                                  // Accept is sent once the container is attached here, so the
                                  // device does not hear of success too early.
                                  self->sendHandoff(opAccept, port, jobid, args, completion);
                              });
    };
    // Every step after the answer runs on the driver client's queue, wherever the answer came.
    auto onQueue = [queue = queue_, finish](ModalResponse response, std::optional<std::string> password,
                                            bool isDevice) {
        // On the queue already, `finish` runs before this call returns; from elsewhere the answer
        // is copied into a block and follows later.
        if (queue.isCurrent())
            finish(response, std::move(password), isDevice);
        else
            queue.async([finish, response, password, isDevice] { finish(response, password, isDevice); });
    };

    auto ui = driver ? driver->uiDelegate() : nullptr;
    if (!ui) {
        appLog().log("handoffAccept: no user interface to ask for the password\n");
        // Goes through the common end instead of returning an error directly, so that the timer
        // started above is cancelled, its entry removed and the job killed.
        onQueue(ModalResponse::abort, std::nullopt, false);
        return;
    }
    const auto limit = handoffPasswordLimit();
    // The block is not withdrawn when the answer comes; it wakes at the limit, finds the flag set
    // and returns. Its captures live that long too: with 300 seconds and an answer after 5, about
    // 295 seconds more.
    queue_.asyncAfter(limit, [onQueue, waiting, limit] {
        if (waiting->answered.load())
            return;
        appLog().log(fmt::format("handoffAccept: no password within {} ms\n",
                                 std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
        onQueue(ModalResponse::abort, std::nullopt, false);
    });
    // Asked last, when the limit is already running and `finish` is complete, so a user interface
    // that answers within this very call is handled as well.
    ui->passwordEntryNeeded(*state, deviceFGUID_, nguid, false, onQueue);
}

}  // namespace quiven
