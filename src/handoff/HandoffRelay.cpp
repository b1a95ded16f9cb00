// The status application's relay of a hand-over event to the desktop application: a launch on
// the device's usage tab, then the distributed notification that the desktop application's main
// window hands to its own driver client.
#include "handoff/HandoffManager.h"

#include "foundation/NavigationTab.h"
#include "foundation/app/DesktopLaunch.h"
#include "foundation/host/AppLog.h"
#include "foundation/ports/DriverPort.h"
#include "handoff/HandoffNotification.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/notify/Notify.h"
#include "platform/workspace/Workspace.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>

namespace quiven {

namespace {

using platform::dispatch::Clock;
using platform::dispatch::QoS;
using platform::dispatch::Queue;

std::atomic<std::chrono::nanoseconds::rep>& postDelayTicks()
{
    static std::atomic<std::chrono::nanoseconds::rep> ticks{std::chrono::nanoseconds(std::chrono::seconds(3)).count()};
    return ticks;
}

}  // namespace

std::chrono::nanoseconds HandoffManager::relayPostDelay() { return std::chrono::nanoseconds(postDelayTicks().load()); }

void HandoffManager::setRelayPostDelay(std::chrono::nanoseconds delay) { postDelayTicks().store(delay.count()); }

void HandoffManager::handoffRequestNotify(const DriverPort& port, uint32_t code, uint8_t lid)
{
    auto& workspace = platform::workspace::Workspace::shared();
    if (!workspace.urlForApplication("com.quiven.app.quivenApp")) {
        appLog().log("handoffRequestNotify: no app bundle id");
        return;
    }
    launchDesktopApp(NavigationTab::usage, port.fguid(), workspace);
    // Nothing waits for the desktop application: the notification goes once, after the delay.
    Queue::global(QoS::Background).asyncAfter(std::chrono::duration_cast<Clock::duration>(relayPostDelay()), [port, lid, code] {
        postHandoffNotification(port, lid, code);
    });
}

void HandoffManager::postHandoffNotification(const DriverPort& port, uint8_t lid, uint32_t code)
{
    const QVariantMap userInfo{
        {handoffNotificationFGUIDKey(), QString::fromStdString(port.fguid())},
        {handoffNotificationCntlidKey(), QVariant::fromValue<ushort>(port.cntlid())},
        {handoffNotificationLidKey(), QVariant::fromValue<uchar>(lid)},
        {handoffNotificationCodeKey(), QVariant::fromValue<uint>(code)},
    };
    appLog().log(fmt::format("posting handoff notification fguid {} code {} lid {}\n", port.fguid(), code,
                             static_cast<unsigned>(lid)));
    if (auto posted = platform::notify::post(handoffNotificationName(), userInfo); !posted)
        appLog().error(fmt::format("posting handoff notification fguid {} failed: {}", port.fguid(),
                                   platform::notify::localizedDescription(posted.error())));
}

}  // namespace quiven
