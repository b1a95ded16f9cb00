// The share and hand-over menu of a container's row: who may give the container to whom, read-
// write or read-only. The hand-overs themselves are the hand-over manager's; an action here only
// builds the hand-over's description and starts it. The host items of the two submenus carry a
// host id in their device field; the container is that of the submenu's own item.
#include "ui/usage/UsageController.h"

#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "handoff/HandoffConfig.h"
#include "handoff/HandoffManager.h"
#include "logpages/CtlrPortDriverPrefix.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/ContentViewMenuItem.h"
#include "ui/kit/CustomActionMenuItem.h"
#include "ui/kit/MenuItemIconType.h"
#include "ui/kit/SubHeadingRowView.h"
#include "ui/usage/UsageMenus.h"

#include <QtWidgets/QMenu>

#include <fmt/format.h>

#include <map>
#include <utility>

namespace quiven {

namespace {

using platform::dispatch::Queue;

void shareLog(const std::string& line) { appLog().log("UsageController: " + line); }

// Passed to the host queries whose results are offered or used as a hand-over's other end. The
// queries that decide whether the container is free pass an empty list instead, so a Linux host
// still counts as a holder there.
const std::vector<CtlrPortDriverPrefix> kNoLinux{CtlrPortDriverPrefix::linux};

// A host name as a menu item's title: plain text, so an ampersand is not taken as a mnemonic.
QString hostTitle(const std::string& name)
{
    // Qt draws a doubled ampersand as one: "R&D" goes in as "R&&D" and is shown as "R&D".
    return QString::fromStdString(name).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The view is built later by the lambda, which keeps the image name as a bare pointer; pass a
// string literal or something else that outlives the item.
void heading(const char* image, const QString& title, QMenu* menu)
{
    // The item shows its view, not its title.
    auto* item = new ContentViewMenuItem(
        QStringLiteral("ReadOnlySharing"), QKeySequence(), false, {4, 16, 4, 16},
        [image, title] { return new SubHeadingRowView(QString::fromLatin1(image), title); },
        [](QWidget* hosted) { hosted->setFixedWidth(200); }, menu);
    menu->addAction(item);
}

// The one host other than this one that has the container (Linux hosts left out); none.
std::optional<std::string> oneOtherHost(const DriverClient& client, const std::string& fguid, const std::string& nguid)
{
    const auto others = client.getHostsForContainer(fguid, nguid, true, kNoLinux);
    // With no other host there is nobody to ask, and with two or more the choice would be
    // arbitrary. So one holder gives its id, while none or two give nullopt and the calling
    // request ends without starting anything.
    if (others.size() != 1)
        return std::nullopt;
    return others.begin()->first;
}

}  // namespace

// Refreshes the device's state first and builds the menu when that completes, so the items are
// enabled from current data. The refresh's error is ignored: after a failure the menu still opens
// with what the client holds.
void UsageController::showShareMenu(const std::string& fguid, const std::string& nguid)
{
    auto client = dataSource();
    if (!client)
        return;
    // The controller may be destroyed while the refresh runs, so the callbacks hold a guarded
    // pointer that turns null instead of dangling.
    QPointer<UsageController> self(this);
    client->refresh(fguid, true, false, [self, fguid, nguid](std::optional<LocalizedError>) {
        // Widgets may be touched on the main thread only, so the callback hops there. The pointer
        // is tested after the hop, as the controller could go while the block is queued.
        Queue::main().async([self, fguid, nguid] {
            if (self)
                self->presentShareMenu(fguid, nguid);
        });
    });
}

// Must run on the main thread. The attached, read-only and faulted states together with the host
// lists decide which items are enabled and which action each one calls.
void UsageController::presentShareMenu(const std::string& fguid, const std::string& nguid)
{
    auto client = dataSource();
    if (!client)
        return;
    // What the menu offers is read from the driver client once, before the menu is built.
    const auto deviceHosts = client->getHostsForDevice(fguid, false, kNoLinux);
    // The true leaves this host out: a container cannot be handed off to the host that already has
    // it.
    const auto otherDeviceHosts = client->getHostsForDevice(fguid, true, kNoLinux);
    const auto containerHosts = client->getHostsForContainer(fguid, nguid, false, {});
    // Linux hosts count here, unlike in the next list. A container held by a Linux host alone is
    // therefore not free to be taken, but there is also no host to send a request to.
    const auto otherContainerHosts = client->getHostsForContainer(fguid, nguid, true, {});
    const auto otherContainerHostsNoLinux = client->getHostsForContainer(fguid, nguid, true, kNoLinux);
    const bool attached = client->isContainerAttached(fguid, nguid);
    // A fault disables taking ownership, both requests and both share items. "Handoff to" and
    // "Release Ownership" do not look at it.
    const bool faulted = client->getFaultsForContainer(fguid, nguid).has_value();
    const bool readOnly = client->isContainerReadOnly(fguid, nguid);

    // The menu of the last showing goes; this one is kept until the next.
    if (shareMenu_)
        shareMenu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("shareMenu"));
    shareMenu_ = menu;

    // The items' handlers capture this guarded pointer rather than the controller itself, so a
    // click that arrives after the controller has gone does nothing.
    QPointer<UsageController> weak(this);
    using Action = void (UsageController::*)(ActionMenuItem*);
    // Wraps a member function as an item's handler, so that every action has the same signature
    // and learns its target from the sender alone.
    auto handler = [weak](Action action) -> CustomActionMenuItem::Handler {
        return [weak, action](ActionMenuItem* sender) {
            if (weak)
                ((*weak).*action)(sender);
        };
    };
    // Stores the device and container ids on the item. The actions read them back from the sender
    // or, for a host in a submenu, from the item that owns the submenu, so an item added without
    // them would make its action return early.
    auto item = [&](QMenu* in, const QString& title, std::optional<MenuItemIconType> icon,
                    CustomActionMenuItem::Handler h, bool enabled) {
        auto* i = new CustomActionMenuItem(title, icon, QKeySequence(), std::move(h), in);
        i->setFguid(fguid);
        i->setNguid(nguid);
        i->setEnabled(enabled);
        in->addAction(i);
        return i;
    };
    const auto indented = MenuItemIconType::indented(2);

    // Read-write access.
    heading("read-write", QString::fromStdString(L10n::text("SHARE_MENU_RW_HEADER", "Read-Write Access", "")), menu);
    // The handler is empty because a click here just opens the submenu; the hosts inside carry the
    // action.
    auto* handOver = item(menu, QString::fromStdString(L10n::text("SHARE_MENU_HANDOFF_TO", "Handoff to", "")), indented, {},
                          attached && !otherDeviceHosts.empty() && !readOnly);
    handOver->setObjectName(QStringLiteral("handoffTo"));
    auto* handOverMenu = new QMenu(menu);
    for (const auto& [id, name] : otherDeviceHosts) {
        auto* host = new CustomActionMenuItem(hostTitle(name), std::nullopt, QKeySequence(),
                                              handler(&UsageController::handoffToHostMenuItemClicked), handOverMenu);
        host->setFguid(id);
        handOverMenu->addAction(host);
    }
    handOver->setMenu(handOverMenu);

    CustomActionMenuItem* ownership = nullptr;
    // One of three items is shown. Attached read-write gives release; read-only gives take through
    // the write-protect action; neither gives take through the attach action, with force set.
    if (attached && !readOnly) {
        ownership = item(menu, QString::fromStdString(L10n::text("SHARE_MENU_RELEASE_OWN", "Release Ownership", "")), indented,
                         handler(&UsageController::detachMenuItemClicked), true);
    } else {
        // Taking ownership needs a container that no other host holds. If it is read-only here and
        // one other host has it too, the item is shown but greyed out.
        const bool canTake = otherContainerHosts.empty() && !faulted;
        if (readOnly) {
            ownership = item(menu, QString::fromStdString(L10n::text("SHARE_MENU_TAKE_OWN", "Take Ownership", "")), indented,
                             handler(&UsageController::writeProtectMenuItemClicked), canTake);
        } else {
            ownership = item(menu, QString::fromStdString(L10n::text("SHARE_MENU_TAKE_OWN", "Take Ownership", "")), indented,
                             handler(&UsageController::attachMenuItemClicked), canTake);
            ownership->setForce(true);
        }
    }
    ownership->setObjectName(QStringLiteral("ownership"));
    // Shared by "Request Handoff" and "Request Sharing": both need a container that is not
    // attached here and that some other non-Linux host can give.
    const bool mayRequest = !attached && !otherContainerHostsNoLinux.empty() && !faulted && !readOnly;
    item(menu, QString::fromStdString(L10n::text("SHARE_MENU_REQ_HANDOFF", "Request Handoff", "")), indented,
         handler(&UsageController::requestHandoff), mayRequest)
        ->setObjectName(QStringLiteral("requestHandoff"));
    menu->addSeparator();

    // Read-only sharing.
    heading("read-only", QString::fromStdString(L10n::text("SHARE_MENU_RO_HEADER", "Read-Only Sharing", "")), menu);
    item(menu, QString::fromStdString(L10n::text("SHARE_MENU_SHARE_ALL", "Share with All", "")), indented, handler(&UsageController::shareToAll),
         !faulted && (attached || readOnly || otherContainerHosts.empty()))
        ->setObjectName(QStringLiteral("shareWithAll"));
    // When the container is neither attached nor read-only here, sharing is offered only if no
    // host at all has it.
    auto* shareWith = item(menu, QString::fromStdString(L10n::text("SHARE_MENU_SHARE_WITH", "Share with", "")), indented, {},
                           !faulted && (attached || readOnly || containerHosts.empty()));
    shareWith->setObjectName(QStringLiteral("shareWith"));
    auto* shareWithMenu = new QMenu(menu);
    for (const auto& [id, name] : deviceHosts) {
        // Holding the container counts as a share only while it is read-only. With hosts A and B
        // and a read-only container held by A, A is ticked and a click unshares it, while B is
        // unticked and a click shares with it.
        const bool shared = readOnly && containerHosts.count(id) > 0;
        auto* host = new CustomActionMenuItem(
            hostTitle(name), std::nullopt, QKeySequence(),
            handler(shared ? &UsageController::unshare : &UsageController::shareToOne), shareWithMenu);
        host->setFguid(id);
        host->setCheckable(true);
        host->setChecked(shared);
        shareWithMenu->addAction(host);
    }
    shareWith->setMenu(shareWithMenu);
    item(menu, QString::fromStdString(L10n::text("SHARE_MENU_REQ_SHARE", "Request Sharing", "")), indented, handler(&UsageController::requestShare),
         mayRequest)
        ->setObjectName(QStringLiteral("requestSharing"));

    usage::popUpInMainWindow(menu);
}

// The common last step of every action except shareToAll, which calls the manager's share itself.
// Without a client or a manager it returns silently; otherwise the outcome is only logged.
void UsageController::startHandoff(const HandoffConfig& config, const char* kind)
{
    auto client = dataSource();
    std::shared_ptr<HandoffManager> manager = client ? client->handoffManager() : nullptr;
    if (!manager)
        return;
    // Copied because the callback may run after this call returns, when the caller's temporary
    // config is gone.
    const std::string what = kind, nguid = config.nguid, src = config.srcId, dst = config.dstId;
    manager->startHandoff(config, [what, nguid, src, dst](std::optional<LocalizedError> error) {
        if (error)
            appLog().log(fmt::format("failed to start {} {} from {} to {}: {}\n", what, nguid, src, dst,
                                     error->localizedDescription()));
        else
            appLog().log(fmt::format("started {} {} from {} to {}\n", what, nguid, src, dst));
    });
}

namespace {

// All four ids are strings, so the compiler cannot catch a swap: the order is source host,
// destination host, device, container.
HandoffConfig makeConfig(HandoffType type, std::string src, std::string dst, std::string fguid, std::string nguid)
{
    return HandoffConfig{type, std::move(src), std::move(dst), std::move(fguid), std::move(nguid), handoffCurrentHostID()};
}

}  // namespace

void UsageController::handoffToHostMenuItemClicked(ActionMenuItem* sender)
{
    const std::optional<std::string> self = kextHostID();
    ActionMenuItem* parent = sender ? parentItem(sender) : nullptr;
    // The sender's device field holds the destination host here; the device and container come
    // from the parent item. All must be present, since each is dereferenced below.
    if (!self || !sender || !sender->fguid() || !parent || !parent->fguid() || !parent->nguid())
        return;
    startHandoff(makeConfig(HandoffType::push, *self, *sender->fguid(), *parent->fguid(), *parent->nguid()), "handoff");
}

void UsageController::requestHandoff(ActionMenuItem* sender)
{
    const std::optional<std::string> self = kextHostID();
    auto client = dataSource();
    if (!self || !client || !sender || !sender->fguid() || !sender->nguid())
        return;
    // Looked up again at the click, as the holders may have changed since the menu was built.
    const std::optional<std::string> source = oneOtherHost(*client, *sender->fguid(), *sender->nguid());
    if (!source)
        return;
    // The direction is the reverse of a push: the other host is the source and this host the
    // destination.
    startHandoff(makeConfig(HandoffType::pull, *source, *self, *sender->fguid(), *sender->nguid()), "handoff");
}

void UsageController::shareToOne(ActionMenuItem* sender)
{
    const std::optional<std::string> self = kextHostID();
    if (!self || !sender || !sender->fguid()) {
        shareLog("shareToOne: no ids");
        return;
    }
    ActionMenuItem* parent = parentItem(sender);
    if (!parent || !parent->fguid() || !parent->nguid()) {
        shareLog("shareToOne: no guids");
        return;
    }
    startHandoff(makeConfig(HandoffType::share, *self, *sender->fguid(), *parent->fguid(), *parent->nguid()),
                 "share (one)");
}

// Called for a ticked host. The ends are swapped against shareToOne: if this host is H1 and the
// clicked one H2, sharing goes from H1 to H2 and unsharing from H2 to H1.
void UsageController::unshare(ActionMenuItem* sender)
{
    const std::optional<std::string> self = kextHostID();
    if (!self || !sender || !sender->fguid()) {
        shareLog("unshare: no ids");
        return;
    }
    ActionMenuItem* parent = parentItem(sender);
    if (!parent || !parent->fguid() || !parent->nguid()) {
        shareLog("unshare: no guids");
        return;
    }
    startHandoff(makeConfig(HandoffType::unshare, *sender->fguid(), *self, *parent->fguid(), *parent->nguid()),
                 "unshare");
}

// Finds its source as requestHandoff does, but starts a hand-over of type request instead of pull.
void UsageController::requestShare(ActionMenuItem* sender)
{
    if (!sender || !sender->fguid() || !sender->nguid()) {
        shareLog("requestShare: no guids");
        return;
    }
    auto client = dataSource();
    if (!client)
        return;
    const std::optional<std::string> self = kextHostID();
    const std::optional<std::string> source = oneOtherHost(*client, *sender->fguid(), *sender->nguid());
    if (!source || !self) {
        shareLog("requestShare: no ids");
        return;
    }
    startHandoff(makeConfig(HandoffType::request, *source, *self, *sender->fguid(), *sender->nguid()), "request");
}

// Works in two ways: a read-only container is shared straight away with the hosts that lack it,
// any other is first terminated on the device and then shared with every host listed.
void UsageController::shareToAll(ActionMenuItem* sender)
{
    if (!sender || !sender->fguid() || !sender->nguid()) {
        shareLog("shareToAll: no guid");
        return;
    }
    // Copied out of the sender because the share runs later, when the menu and its items may have
    // been replaced.
    const std::string fguid = *sender->fguid(), nguid = *sender->nguid();
    const std::optional<std::string> self = kextHostID();
    if (!self) {
        shareLog("shareToAll: no srcID");
        return;
    }
    auto client = dataSource();
    if (!client)
        return;
    // Every host of the device; a read-only share skips those the container is attached to already.
    const auto containerHosts = client->getHostsForContainer(fguid, nguid, false, kNoLinux);
    const auto deviceHosts = client->getHostsForDevice(fguid, false, kNoLinux);
    // With device hosts A, B and C and the container on A, a read-only share targets B and C.
    // Otherwise the targets are all three, since the termination comes first and present
    // attachments do not count.
    const bool readOnly = client->isContainerReadOnly(fguid, nguid);
    std::vector<std::string> targets;
    for (const auto& [id, name] : deviceHosts)
        if (!readOnly || containerHosts.count(id) == 0)
            targets.push_back(id);
    // Held weakly: the share may run after the driver client has gone.
    std::weak_ptr<DriverClient> weakClient = client;
    // Captures everything by value, so the same closure can be queued now or kept by the
    // termination's callback.
    auto share = [weakClient, fguid, nguid, source = *self, targets] {
        auto c = weakClient.lock();
        std::shared_ptr<HandoffManager> manager = c ? c->handoffManager() : nullptr;
        if (manager)
            manager->share(fguid, nguid, source, targets);
    };
    if (readOnly) {
        Queue::main().async(share);
        return;
    }
    // A container that stays attached read-write here cannot be shared read-only: when the
    // termination fails nothing is shared.
    client->terminateContainerOnDevice(fguid, nguid,
                                       [share](std::optional<std::string>, std::optional<LocalizedError> error) {
                                           if (error) {
                                               appLog().log("UsageController: shareToAll: terminate failed: " +
                                                            error->localizedDescription() + "\n");
                                               return;
                                           }
                                           // Queued on the main queue, as in the read-only case,
                                           // so the share starts there whichever thread the
                                           // completion arrives on.
                                           Queue::main().async(share);
                                       });
}

}  // namespace quiven
