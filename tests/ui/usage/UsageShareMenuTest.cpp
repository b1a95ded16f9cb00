// The share and hand-over menu of a container row in the main window's Usage tab, over this
// host, a second host "Studio" and a host running the Linux driver "Penguin" on the desktop
// model: the items and submenus for each kind of container, the hand-overs the clicks start (on
// a recording manager), share with all, and one hand-over to a scripted host through the real
// manager. Pictures in the build's ui-shots/usage/.
#include "UsageActionsFixture.h"

#include "RecordingDelegate.h"

#include "deviceapi/DriverError.h"
#include "handoff/HandoffConfig.h"
#include "handoff/HandoffManager.h"
#include "support/HandoffManagerDouble.h"
#include "support/ProcessEventsUntil.h"
#include "ui/kit/ContentViewMenuItem.h"
#include "ui/kit/CustomActionMenuItem.h"
#include "ui/kit/SubHeadingRowView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableCellView.h"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace usage_actions_test;
using quiven::HandoffConfig;
using quiven::HandoffType;

namespace {

constexpr const char* kB = "HOST-B";
constexpr const char* kLinux = "HOST-L";

}  // namespace

class UsageShareMenu : public UsageActionsFixture {
protected:
    UsageShareMenu()
    {
        // Set in the constructor, which googletest runs before SetUp, so the edit is in place when
        // the base fixture starts.
        edit = addShared;
    }
    void SetUp() override
    {
        UsageActionsFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the lines below would go on with a fixture that was not fully set up.
        if (HasFatalFailure())
            return;
        self = platform::iokit::defaultHostId();
        addHost(kB, "Studio", 2);
        addHost(kLinux, "Penguin", 3, "quiven-linux");
        shared = guid(kDorvex, "Shared");
        client->setHandoffManager(manager);
        // The hosts were added after the base fixture had started, so the client has to read the
        // device again before a menu can list them.
        refreshDevice();
        // Cleared last, so that the requests made while setting up do not count as the test's own.
        harness->requests().clear();
    }
    void TearDown() override
    {
        // The client may be missing when SetUp stopped early. The manager is taken off it before
        // the base fixture is torn down.
        if (client)
            client->setHandoffManager(nullptr);
        UsageActionsFixture::TearDown();
    }

    QMenu* open(const std::string& nguid)
    {
        // The pointer may be null, so the tests assert on it before they use the menu.
        return popUpAfter([&] { usage().showShareMenu(kDorvex, nguid); });
    }
    // Finds items by object name, because the text of the ownership item changes with the
    // container's state. An item that is absent or of another class gives null.
    static quiven::CustomActionMenuItem* named(QMenu* menu, const char* name)
    {
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(name))
                return dynamic_cast<quiven::CustomActionMenuItem*>(a);
        return nullptr;
    }
    // "handoff:E ownership:Release Ownership:E request:d all:E with:E requestShare:d".
    static std::string states(QMenu* menu)
    {
        // Ownership is the one item whose text goes into the summary, since it reads "Take
        // Ownership" or "Release Ownership"; for the others only enabled or disabled matters.
        return describeItems({{"handoffTo", "handoff"}, {"ownership", "ownership"}, {"requestHandoff", "request"},
                              {"shareWithAll", "all"}, {"shareWith", "with"}, {"requestSharing", "requestShare"}},
                             [&](const char* name) { return named(menu, name); },
                             [](const QAction& i, const std::string& shortName) {
                                 std::string out = shortName == "ownership" ? i.text().toStdString() + ':' : "";
                                 return out + (i.isEnabled() ? 'E' : 'd');
                             });
    }
    // The host ids of a submenu, sorted, a shared one marked with "*".
    static std::set<std::string> hosts(quiven::CustomActionMenuItem* parent)
    {
        // A missing item or submenu gives an empty set, so the comparison fails with a readable
        // difference instead of a crash.
        std::set<std::string> out;
        if (!parent || !parent->menu())
            return out;
        for (QAction* a : parent->menu()->actions()) {
            auto* host = dynamic_cast<quiven::ActionMenuItem*>(a);
            if (!host || !host->fguid())
                continue;
            // A host item carries the host's id in its fguid and no container id. The container
            // belongs to the parent item, which is where the click handlers look for it.
            EXPECT_FALSE(host->nguid());
            out.insert(*host->fguid() + (host->isChecked() ? "*" : ""));
        }
        return out;
    }
    static quiven::CustomActionMenuItem* hostItem(quiven::CustomActionMenuItem* parent, const std::string& id)
    {
        // Unlike hosts, this needs a parent item with a submenu. It returns null when the host is
        // not listed.
        for (QAction* a : parent->menu()->actions())
            if (auto* host = dynamic_cast<quiven::CustomActionMenuItem*>(a); host && host->fguid() == id)
                return host;
        return nullptr;
    }
    std::vector<HandoffConfig> started() { return manager->read([&] { return manager->started; }); }
    std::vector<ManagerDouble::Share> shares() { return manager->read([&] { return manager->shares; }); }
    // The last field is this host whichever way the container moves, so a pull from the other host
    // still ends with it.
    HandoffConfig config(HandoffType type, const std::string& src, const std::string& dst, const std::string& nguid) const
    {
        return HandoffConfig{type, src, dst, kDorvex, nguid, self};
    }

    std::shared_ptr<ManagerDouble> manager = std::make_shared<ManagerDouble>();
    std::string self, shared;
};

// The cases share one device and nothing is undone between them. "Scratch" must therefore be
// tested unattached before the last case attaches it to the Linux host.
TEST_F(UsageShareMenu, EachKindOfContainerAfterItsRefresh)
{
    struct Case {
        const char* what;
        const char* container;
        std::function<void()> before;
        const char* expected;
        std::set<std::string> handoffHosts;
        std::set<std::string> shareHosts;
    };
    // This host is offered for sharing but not for a hand-over, and the Linux host is in neither
    // list. A request needs another host that can answer: "Finance" on the second host can be
    // requested, while "Scratch" held by the Linux host alone leaves every item disabled.
    const Case cases[] = {
        {"attached here, read-write, another host on the device", "Projects", {},
         "handoff:E ownership:Release Ownership:E request:d all:E with:E requestShare:d", {kB}, {self, kB}},
        {"attached on no host", "Scratch", {},
         "handoff:d ownership:Take Ownership:E request:d all:E with:E requestShare:d", {kB}, {self, kB}},
        {"attached only on the other host", "Finance", [this] { attachTo(kB, "Finance"); },
         "handoff:d ownership:Take Ownership:d request:E all:d with:d requestShare:E", {kB}, {self, kB}},
        {"read-only, shared with the other host", "Shared", [this] { attachTo(kB, "Shared"); },
         "handoff:d ownership:Take Ownership:d request:d all:E with:E requestShare:d", {kB},
         {self, std::string(kB) + "*"}},
        {"read-write, held by the Linux host only", "Scratch", [this] { attachTo(kLinux, "Scratch"); },
         "handoff:d ownership:Take Ownership:d request:d all:d with:d requestShare:d", {kB}, {self, kB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        // The menu is built from what the client last read, so the refresh has to come after the
        // attachments and before the menu opens.
        refreshDevice();
        const std::string nguid = guid(kDorvex, c.container);
        QMenu* menu = open(nguid);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(states(menu), c.expected);
        EXPECT_EQ(hosts(named(menu, "handoffTo")), c.handoffHosts);
        EXPECT_EQ(hosts(named(menu, "shareWith")), c.shareHosts);
        // Each item must carry both ids, because the handlers are given only the item that was
        // clicked.
        for (const char* name : {"handoffTo", "ownership", "requestHandoff", "shareWithAll", "shareWith", "requestSharing"}) {
            auto* i = named(menu, name);
            ASSERT_NE(i, nullptr) << name;
            EXPECT_EQ(i->fguid(), kDorvex) << name;
            EXPECT_EQ(i->nguid(), nguid) << name;
        }
        // The menu is popped up in the window's central widget where there is one, and in the
        // window itself otherwise.
        EXPECT_EQ(poppedIn, window()->centralWidget() ? window()->centralWidget() : window());
    }
}

TEST_F(UsageShareMenu, TheHeadingsAndTheirPlaces)
{
    QMenu* menu = open(projects);
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> layout;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            layout.push_back("-");
        } else if (auto* heading = dynamic_cast<quiven::ContentViewMenuItem*>(a)) {
            // Both headings have this same item text, so the title that tells them apart is read
            // from the row they host.
            EXPECT_EQ(heading->text(), "ReadOnlySharing");
            auto* row = dynamic_cast<quiven::SubHeadingRowView*>(heading->hostingView());
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->width(), 200);
            layout.push_back("[" + row->titleView()->text().toStdString() + "]");
        } else {
            layout.push_back(a->text().toStdString());
        }
    }
    // The order is part of the check: the read-write items come first, and one separator stands
    // before the read-only ones.
    EXPECT_EQ(layout, (std::vector<std::string>{"[Read-Write Access]", "Handoff to", "Release Ownership", "Request Handoff",
                                                "-", "[Read-Only Sharing]", "Share with All", "Share with",
                                                "Request Sharing"}));
}

// Three containers give the three starting points: "Projects" is attached here, "Finance" only on
// the other host, and the read-only "Shared" already on the other host.
TEST_F(UsageShareMenu, TheClicksStartTheirHandovers)
{
    attachTo(kB, "Finance");
    attachTo(kB, "Shared");
    refreshDevice();

    // The menu is opened anew for each container, since its items hold the ids of the container it
    // was opened for.
    QMenu* menu = open(projects);
    ASSERT_NE(menu, nullptr);
    hostItem(named(menu, "handoffTo"), kB)->trigger();
    hostItem(named(menu, "shareWith"), kB)->trigger();

    menu = open(finance);
    ASSERT_NE(menu, nullptr);
    named(menu, "requestHandoff")->trigger();
    named(menu, "requestSharing")->trigger();

    menu = open(shared);
    ASSERT_NE(menu, nullptr);
    // The other host has it: its item withdraws the share.
    hostItem(named(menu, "shareWith"), kB)->trigger();

    // Listed in the order of the clicks. A push and a share go from this host to the other one. A
    // pull, a request and a withdrawn share name the other host as the source, because it is the
    // one holding the container.
    const std::vector<HandoffConfig> expected = {
        config(HandoffType::push, self, kB, projects),   config(HandoffType::share, self, kB, projects),
        config(HandoffType::pull, kB, self, finance),    config(HandoffType::request, kB, self, finance),
        config(HandoffType::unshare, kB, self, shared),
    };
    EXPECT_EQ(started(), expected);
    for (const char* line : {"started handoff ", "started share (one) ", "started request ", "started unshare "})
        EXPECT_TRUE(anyLogged(line)) << line;
    EXPECT_TRUE(anyLogged(fmt::format("started handoff {} from {} to {}\n", projects, self, kB)));
    // The manager records sharing with all hosts separately, so a share with one host must leave
    // this list empty.
    EXPECT_TRUE(shares().empty());
}

TEST_F(UsageShareMenu, HostNamesArePlainTextInTheSubmenus)
{
    // The ampersand is the point of the name: Qt reads a single one in a menu text as the mark of
    // a shortcut letter.
    addHost("HOST-RD", "R&D Lab", 4);
    refreshDevice();
    QMenu* menu = open(projects);
    ASSERT_NE(menu, nullptr);
    for (const char* submenu : {"handoffTo", "shareWith"}) {
        auto* host = hostItem(named(menu, submenu), "HOST-RD");
        ASSERT_NE(host, nullptr) << submenu;
        // Doubled, the ampersand is drawn as one, so the menu shows "R&D Lab".
        EXPECT_EQ(host->text(), "R&&D Lab") << submenu;
        EXPECT_TRUE(host->icon().isNull()) << submenu;
    }
}

TEST_F(UsageShareMenu, AFailedStartIsLogged)
{
    // Set before the click, so the manager refuses the start. The click itself reports nothing to
    // the user here; the log line must name the container, both hosts and the error's text.
    manager->startError = quiven::LocalizedError(quiven::DriverError::deviceDNE);
    QMenu* menu = open(projects);
    ASSERT_NE(menu, nullptr);
    hostItem(named(menu, "shareWith"), kB)->trigger();
    EXPECT_TRUE(anyLogged(fmt::format("failed to start share (one) {} from {} to {}: {}\n", projects, self, kB,
                                      quiven::LocalizedError(quiven::DriverError::deviceDNE).localizedDescription())));
}

TEST_F(UsageShareMenu, TakeAndReleaseRunTheContainerActions)
{
    QMenu* menu = open(projects);
    ASSERT_NE(menu, nullptr);
    // "Projects" is attached here, so its ownership item releases it. The wait is needed because
    // the detach ends after the click has returned.
    named(menu, "ownership")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !attachedHere("Projects"); }));
    refreshDevice();

    menu = open(scratch);
    ASSERT_NE(menu, nullptr);
    auto* take = named(menu, "ownership");
    // Taking is forced even though "Scratch" is attached on no host.
    EXPECT_EQ(take->force(), true);
    // A forced attach: it ends attached here, or refused by the device as forced (never offered).
    take->trigger();
    // Either end is accepted. A search that may match only at position 0 tests that the alert's
    // text starts with the given words; on a timeout the messages shown so far are printed.
    ASSERT_TRUE(waitUntil([&] {
        return attachedHere("Scratch") ||
               (!alerts->shown.empty() && alerts->shown[0].messageText.rfind("Failed to attach container “Scratch”: ", 0) == 0);
    })) << ::testing::PrintToString(messages());
    refreshDevice();
}

// The requests are enabled because other hosts hold the container, but with two of them there is
// no single host to ask, so the click stops.
TEST_F(UsageShareMenu, TwoOtherHostsMakeTheRequestsDoNothing)
{
    addHost("HOST-C", "Annex", 4);
    attachTo(kB, "Shared");
    attachTo("HOST-C", "Shared");
    // A read-write container on two other hosts.
    attachTo(kB, "Finance");
    attachTo("HOST-C", "Finance");
    refreshDevice();
    QMenu* menu = open(finance);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(named(menu, "requestHandoff")->isEnabled());
    ASSERT_TRUE(named(menu, "requestSharing")->isEnabled());
    named(menu, "requestHandoff")->trigger();
    named(menu, "requestSharing")->trigger();
    // One line for the two clicks: only the sharing request writes this text.
    EXPECT_EQ(logged("UsageController: requestShare: no ids"), 1u);
    EXPECT_TRUE(started().empty());
}

TEST_F(UsageShareMenu, ShareWithAllOfAReadOnlyContainerTargetsOnlyTheHostsWithoutIt)
{
    attachTo(kB, "Shared");
    refreshDevice();
    QMenu* menu = open(shared);
    ASSERT_NE(menu, nullptr);
    // The share is recorded some time after the click, so the list is polled before it is read.
    named(menu, "shareWithAll")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !shares().empty(); }));
    const auto s = shares();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].fguid, kDorvex);
    EXPECT_EQ(s[0].nguid, shared);
    EXPECT_EQ(s[0].srcId, self);
    // The second host already has the container, which leaves only this host as a target, although
    // it is also named as the source.
    EXPECT_EQ(s[0].hosts, (std::vector<std::string>{self}));
    // Selector 7 is the request that the read-write case below makes once before its share; a
    // read-only container is shared without it.
    EXPECT_EQ(requestsOfSelector(7), 0u);
}

TEST_F(UsageShareMenu, ShareWithAllOfAReadWriteContainerEndsItHereFirst)
{
    QMenu* menu = open(projects);
    ASSERT_NE(menu, nullptr);
    named(menu, "shareWithAll")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !shares().empty(); }));
    // The end of the attachment goes before the share, so the request has been recorded by the
    // time the share is seen.
    EXPECT_EQ(requestsOfSelector(7), 1u);
    const auto s = shares();
    ASSERT_EQ(s.size(), 1u);
    // Every host of the device, this one included, the Linux host left out.
    EXPECT_EQ(std::set<std::string>(s[0].hosts.begin(), s[0].hosts.end()), (std::set<std::string>{self, kB}));
    // The comparison as a set would hide a host named twice; the count rules that out.
    EXPECT_EQ(s[0].hosts.size(), 2u);
    refreshDevice();
}

TEST_F(UsageShareMenu, AFailedEndStopsShareWithAll)
{
    // Must be set up before the click, so that the request to end the container here is the one
    // that fails.
    failNext(7, kGenericFailure);
    QMenu* menu = open(projects);
    ASSERT_NE(menu, nullptr);
    named(menu, "shareWithAll")->trigger();
    ASSERT_TRUE(loggedSoon("UsageController: shareToAll: terminate failed: "));
    // Lets queued work on the main thread run after the log line, so that a share started in spite
    // of the failure would show up in the next check.
    settleMain();
    EXPECT_TRUE(shares().empty());
    // The failed end leaves the container where it was, so the user keeps it.
    EXPECT_TRUE(attachedHere("Projects"));
    refreshDevice();
}

TEST_F(UsageShareMenu, ClicksAfterTheViewWentDoNothing)
{
    // A controller of its own, so that it can be destroyed in the middle of the test while the
    // fixture's view stays for the clean-up.
    auto gone = std::make_unique<quiven::UsageController>();
    gone->inject(registry);
    QMenu* menu = popUpAfter([&] { gone->showShareMenu(kDorvex, projects); });
    ASSERT_NE(menu, nullptr);
    QPointer<QMenu> held(menu);
    auto* item = hostItem(named(menu, "shareWith"), kB);
    // A QPointer turns null when its object is deleted, so the test can ask whether the item went
    // with the view instead of touching a dead pointer.
    QPointer<QAction> shareItem(item);
    // The menu goes with its view; an item that outlived it would still do nothing.
    gone.reset();
    // Either way no hand-over may start: a deleted item is skipped, and a surviving one is clicked
    // without its controller.
    if (shareItem)
        shareItem->trigger();
    settleMain();
    EXPECT_TRUE(started().empty());
}

TEST_F(UsageShareMenu, Pictures)
{
    attachTo(kB, "Shared");
    refreshDevice();
    prepareForPictures();
    // Looked up by identifier, so the pictures still find the share column when the columns are
    // moved.
    const int at = usage().containerTableView->columnIndex(QStringLiteral("UsageShareColumn"));
    // Gives a point in window coordinates, to the left of the row's share cell and just above its
    // lower edge. A container that is not listed, or a row without a cell, falls back to a fixed
    // point so that the picture is still taken.
    auto place = [&](const std::string& nguid) {
        const auto& order = *usage().containerOrder;
        for (size_t row = 0; row < order.size(); ++row)
            if (order[row].nguid == nguid)
                if (QWidget* cell = usage().containerTableView->view(at, int(row)))
                    return cell->mapTo(window(), QPoint(-150, cell->height() - 6));
        return QPoint(300, 300);
    };
    menuPicture(open(projects), place(projects), "share-menu-attached");
    menuPicture(open(shared), place(shared), "share-menu-read-only");
}

// One hand-over to a scripted host through the real manager.
class UsageShareHandover : public UsageActionsFixture {
protected:
    // The order matters: the manager is first taken off the client, then released, and only then
    // is the base fixture torn down, because the manager was built on that client.
    void TearDown() override
    {
        if (client)
            client->setHandoffManager(nullptr);
        manager.reset();
        UsageActionsFixture::TearDown();
    }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<quiven::HandoffManager> manager;
};

TEST_F(UsageShareHandover, AHandoverEndsWithTheContainerOnTheOtherHost)
{
    ASSERT_FALSE(harness->addScriptedHost(kDorvex, "H2", "studio", 2, "confirm").contains("error"));
    manager = std::make_shared<quiven::HandoffManager>(client, delegate);
    // Put in place before the menu opens, so the click reaches the real manager.
    client->setHandoffManager(manager);
    refreshDevice();
    QMenu* menu = popUpAfter([&] { usage().showShareMenu(kDorvex, projects); });
    ASSERT_NE(menu, nullptr);
    quiven::CustomActionMenuItem* handOver = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == "handoffTo")
            handOver = dynamic_cast<quiven::CustomActionMenuItem*>(a);
    ASSERT_NE(handOver, nullptr);
    ASSERT_TRUE(handOver->isEnabled());
    // The scripted host is the only entry, so this host is not offered as a target for its own
    // container.
    ASSERT_EQ(handOver->menu()->actions().size(), 1);
    auto* studio = dynamic_cast<quiven::ActionMenuItem*>(handOver->menu()->actions().front());
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->text(), "studio");
    studio->trigger();
    // The log line only proves that the hand-over started; the two waits below follow it to its
    // end.
    ASSERT_TRUE(loggedSoon(fmt::format("started handoff {} from {} to H2\n", projects, platform::iokit::defaultHostId())));
    ASSERT_TRUE(quiven::test::processEventsUntil(
        [&] {
            const json n = ns("Projects");
            return n["attached"] == json::array({"H2"});
        },
        std::chrono::seconds(30)))
        << ns("Projects").dump();
    // The job's end reaches the manager's delegate before the test ends.
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return !delegate->of("finish").empty(); }, std::chrono::seconds(30)));
    // The client has to read the device again before its data source can show the container as
    // detached here.
    refreshDevice();
    EXPECT_FALSE(usage().dataSource()->isContainerAttached(kDorvex, projects));
}

// A driver that does not tell this host its own id: nothing can be given or asked for.
class UsageShareWithoutHostId : public UsageActionsFixture {
protected:
    UsageShareWithoutHostId()
    {
        // Makes the driver leave out this host's id, which is what stops the actions below.
        edit = [](json& s) { s["kext"]["hostid"] = false; };
    }
    void TearDown() override
    {
        if (client)
            client->setHandoffManager(nullptr);
        UsageActionsFixture::TearDown();
    }
    std::shared_ptr<ManagerDouble> manager = std::make_shared<ManagerDouble>();
};

TEST_F(UsageShareWithoutHostId, EveryActionStopsWithItsLine)
{
    ASSERT_FALSE(quiven::kextHostID());
    // The hand-over code has a text to fall back on, but the actions must not use it as a source:
    // the lines expected below show them stopping instead.
    EXPECT_EQ(quiven::handoffCurrentHostID(), "unknown");
    client->setHandoffManager(manager);
    QMenu* menu = popUpAfter([&] { usage().showShareMenu(kDorvex, projects); });
    ASSERT_NE(menu, nullptr);
    quiven::CustomActionMenuItem* shareWith = nullptr;
    quiven::CustomActionMenuItem* all = nullptr;
    quiven::CustomActionMenuItem* requestSharing = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->objectName() == "shareWith")
            shareWith = dynamic_cast<quiven::CustomActionMenuItem*>(a);
        if (a->objectName() == "shareWithAll")
            all = dynamic_cast<quiven::CustomActionMenuItem*>(a);
        if (a->objectName() == "requestSharing")
            requestSharing = dynamic_cast<quiven::CustomActionMenuItem*>(a);
    }
    // Checked together before use; a missing item or one of another class would be null here.
    ASSERT_TRUE(shareWith && all && requestSharing);
    all->trigger();
    EXPECT_EQ(logged("UsageController: shareToAll: no srcID"), 1u);
    // Disabled with no other host; called as a click would.
    usage().requestShare(requestSharing);
    EXPECT_EQ(logged("UsageController: requestShare: no ids"), 1u);
    // A host item of the submenu, as the menu builds them: it names a host, its parent the container.
    auto host = std::make_unique<quiven::CustomActionMenuItem>(QStringLiteral("Studio"), std::nullopt, QKeySequence(),
                                                               nullptr, shareWith->menu());
    // With the host named and the parent naming the container, the only thing missing is this
    // host's own id.
    host->setFguid(std::string("HOST-B"));
    // Adding an action to a menu does not hand over its ownership. The unique_ptr deletes it at
    // the end of the test, and Qt then takes it off the menu.
    shareWith->menu()->addAction(host.get());
    usage().shareToOne(host.get());
    usage().unshare(host.get());
    EXPECT_EQ(logged("UsageController: shareToOne: no ids"), 1u);
    EXPECT_EQ(logged("UsageController: unshare: no ids"), 1u);
    settleMain();
    // Both lists are read in one call, after the queued work has run, so a late start would be
    // seen.
    EXPECT_TRUE(manager->read([&] { return manager->started.empty() && manager->shares.empty(); }));
    // Sharing with all stops before it ends anything, so the container is not detached for a share
    // that cannot follow.
    EXPECT_EQ(requestsOfSelector(7), 0u);
}

// In this fixture the host ids are known, so the lines differ from those of the test above: "no
// guids" means the container could not be found, "no ids" that a host could not.
TEST_F(UsageShareMenu, HostItemsWithoutTheirContainerLogTheirLine)
{
    QMenu* menu = open(projects);
    ASSERT_NE(menu, nullptr);
    // A host item outside any submenu has no container to act on.
    auto loose = std::make_unique<quiven::CustomActionMenuItem>(QStringLiteral("Studio"), std::nullopt, QKeySequence(),
                                                                nullptr);
    // The host is named but there is no parent item, and the parent is where the device and
    // container ids come from.
    loose->setFguid(std::string(kB));
    usage().shareToOne(loose.get());
    usage().unshare(loose.get());
    EXPECT_EQ(logged("UsageController: shareToOne: no guids"), 1u);
    EXPECT_EQ(logged("UsageController: unshare: no guids"), 1u);
    // And a container item without its container.
    auto bare = item(kDorvex, projects);
    // Only the container id is removed and the device id stays, so the missing half alone must
    // stop both actions.
    bare->setNguid(std::nullopt);
    usage().shareToAll(bare.get());
    usage().requestShare(bare.get());
    // The two texts differ by one letter, "no guid" and "no guids", and are matched as written.
    EXPECT_EQ(logged("UsageController: shareToAll: no guid"), 1u);
    EXPECT_EQ(logged("UsageController: requestShare: no guids"), 1u);
    EXPECT_TRUE(started().empty());
}
