// The Usage tab inside the main window, whose view controller is the driver client's user
// interface (the container passwords come from it and its Enter Password sheet), against the
// in-process stand-in: the desktop model has a device password, its "Finance" container a
// password of its own and is detached, "Archive" inherits the device password. Menus are not
// run: the pop-up hook keeps the last menu shown, and the Option key is the test's to press.
#pragma once

#include "UserInterfaceFixture.h"

#include "alert/Alert.h"
#include "foundation/host/HostInfo.h"
#include "platform/iokit/IOKit.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/usage/UsageController.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/usage/UsageMenus.h"

#include "support/UiShots.h"

#include <QtCore/QVariantAnimation>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace usage_actions_test {

using json = nlohmann::json;
using shell_test::kDevicePassword;
using shell_test::kFinancePassword;

// Selector 5 unlocks a container: the password check of the user interface and the first step
// of an attach alike.
inline constexpr uint32_t kUnlock = 5;
inline constexpr uint16_t kIncorrectPassword = 0x0E12;
inline constexpr uint16_t kGenericFailure = 0x0E0A;

class UsageActionsFixture : public shell_test::UserInterfaceFixture {
protected:
    nlohmann::json scenarioFor() const override
    {
        json s = UserInterfaceFixture::scenarioFor();
        for (auto& n : s["devices"][0]["namespaces"])
            if (n["name"] == "Finance")
                n["attached"] = json::array();
        if (edit)
            edit(s);
        return s;
    }

    void SetUp() override
    {
        quiven::usage::setMenuPopUp([this](QMenu* menu, QWidget* contentView, QPoint) {
            popped.push_back(menu);
            poppedIn = contentView;
        });
        quiven::usage::setModifierSource([this] { return modifiers; });
        UserInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(main()->usageController, nullptr);
        ASSERT_TRUE(waitUntil([&] { return usage().containerOrder && !usage().containerOrder->empty(); }));
        finance = guid(kDorvex, "Finance");
        archive = guid(kDorvex, "Archive");
        projects = guid(kDorvex, "Projects");
        scratch = guid(kDorvex, "Scratch");
        // The recovery keys are kept already: an accepted password is not followed by a backup.
        for (const std::string& n : {finance, scratch})
            keep(n, quiven::KeychainItem::containerKey, "kept");
        harness->requests().clear();
        alerts->shown.clear();
    }
    void TearDown() override
    {
        settleMain();
        quiven::usage::setMenuPopUp({});
        quiven::usage::setModifierSource({});
        popped.clear();
        UserInterfaceFixture::TearDown();
    }

    quiven::UsageController& usage() const { return *main()->usageController; }

    // The item a menu hands an action: the device and container, and the force flag if given.
    static std::unique_ptr<quiven::ActionMenuItem> item(const std::string& fguid, const std::string& nguid,
                                                        std::optional<bool> force = std::nullopt)
    {
        auto i = std::make_unique<quiven::ActionMenuItem>(QString());
        i->setFguid(fguid);
        i->setNguid(nguid);
        i->setForce(force);
        return i;
    }

    // The container's state in the stand-in.
    json ns(const std::string& name) const
    {
        const json d = device(kDorvex);
        for (const auto& n : d["namespaces"])
            if (n["name"] == name)
                return n;
        return {};
    }
    bool attachedHere(const std::string& name) const
    {
        const std::string self = platform::iokit::defaultHostId();
        const json n = ns(name);
        for (const auto& h : n["attached"])
            if (h == self || h == "self")
                return true;
        return false;
    }
    // The admin (selector 4) requests of one opcode, or the requests of a selector.
    size_t requestsOfSelector(uint32_t selector) const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.selector == selector;
        return n;
    }
    // Mount on "Scratch" with the take-ownership offer answered Take Ownership: the container ends
    // attached here, and the offer was the one alert.
    void mountTakingOwnership()
    {
        alerts->answers = {quiven::kAlertFirstButtonReturn};
        usage().mountMenuItemClicked(item(kDorvex, scratch).get());
        ASSERT_TRUE(waitUntil([&] { return attachedHere("Scratch"); })) << ::testing::PrintToString(messages());
        refreshDevice();
        ASSERT_EQ(alerts->shown.size(), 1u) << ::testing::PrintToString(messages());
        EXPECT_EQ(titles(alerts->shown[0]), (std::vector<std::string>{"Take Ownership", "Cancel"}));
    }
    // The namespace attachments (NSATDT, opcode 0x15) the stand-in received that attach, and those
    // that detach.
    size_t attachesSent() const { return attachmentsSent(0); }
    size_t detachesSent() const { return attachmentsSent(1); }
    size_t attachmentsSent(uint32_t select) const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.opcode == 0x15 && (r.cdw[0] & 0xF) == select;
        return n;
    }
    // A failure of the device's next call of the selector with the status (0: success, doing
    // nothing), after the ones armed before it.
    void failNext(uint32_t selector, uint16_t status)
    {
        ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"selector", selector},
                                    {"status", status}})
                      .value("result", -1),
                  0);
    }
    void failNextAdmin(uint8_t opcode)
    {
        ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", opcode}})
                      .value("result", -1),
                  0);
    }
    // Until the driver client has refreshed the device.
    void refreshDevice(const std::string& fguid = kDorvex)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        client->refresh(fguid, false, false, [done](std::optional<quiven::LocalizedError>) { *done = true; });
        ASSERT_TRUE(waitUntil([&] { return done->load(); }));
        settleMain();
    }
    // The messages of the alerts shown so far.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& a : alerts->shown)
            out.push_back(a.messageText);
        return out;
    }
    bool alerted(const std::string& message) const
    {
        return waitUntil([&] {
            for (const auto& a : alerts->shown)
                if (a.messageText == message)
                    return true;
            return false;
        });
    }
    const quiven::Alert* alertWith(const std::string& message) const
    {
        for (const auto& a : alerts->shown)
            if (a.messageText == message)
                return &a;
        return nullptr;
    }
    static std::vector<std::string> titles(const quiven::Alert& a)
    {
        std::vector<std::string> out;
        for (const auto& b : a.buttons)
            out.push_back(b.title);
        return out;
    }
    bool loggedSoon(const std::string& text) const
    {
        return waitUntil([&] { return anyLogged(text); });
    }

    // Until the next menu has been popped up; that menu (none after ten seconds).
    template <class Click>
    QMenu* popUpAfter(Click&& click)
    {
        const size_t before = popped.size();
        click();
        if (!waitUntil([&] { return popped.size() > before; }))
            return nullptr;
        return popped.back();
    }
    // A host of the device on its port, the container attached to it when named.
    void addHost(const std::string& id, const std::string& name, int port, const char* driver = nullptr)
    {
        json add = {{"op", "host.add"}, {"hostid", id}, {"hostname", name}, {"device", kDorvex}, {"port", port}};
        if (driver)
            add["hostdrv"] = driver;
        ASSERT_EQ(harness->control(add).value("result", -1), 0) << harness->control(add).dump();
    }
    void attachTo(const std::string& host, const std::string& name)
    {
        ASSERT_EQ(harness->control({{"op", "attach"}, {"device", kDorvex}, {"nsid", nsid(kDorvex, name)}, {"host", host}})
                      .value("result", -1),
                  0);
    }
    // The window tall enough for the menus, the table scrolled to its last columns (the share
    // and action buttons), as the user has it to reach them.
    void prepareForPictures()
    {
        window()->resize(window()->width(), 780);
        if (QVariantAnimation* a = controller->resizeAnimation())
            a->setCurrentTime(a->duration());
        QCoreApplication::processEvents();
        settleMain();
        QScrollBar* bar = usage().containerTableView->horizontalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    // The window with the menu open under the point, as the user sees it.
    void menuPicture(QMenu* menu, QPoint at, const std::string& name)
    {
        ASSERT_NE(menu, nullptr);
        menu->popup(window()->mapToGlobal(at));
        QCoreApplication::processEvents();
        quiven::test::checkLayout(*window(), name);
        quiven::test::checkLayout(*menu, name);
        QImage image = window()->grab().toImage();
        const QImage shown = menu->grab().toImage();
        menu->hide();
        // Where the screen ends the menu opens upwards, as the platform's menus do.
        at.setY(std::max(0, std::min(at.y(), image.height() - shown.height() - 8)));
        at.setX(std::max(0, std::min(at.x(), image.width() - shown.width() - 8)));
        QPainter p(&image);
        for (int i = 1; i <= 6; ++i)
            p.fillRect(QRect(at, shown.size()).adjusted(-i, 0, i, i), QColor(0, 0, 0, 14));
        p.drawImage(at, shown);
        p.end();
        ASSERT_TRUE(image.save(QString::fromStdString((quiven::test::uiShotsFolder("usage") / (name + ".png")).string())));
    }

    // "a:x b:y": each item's short name and what `what` says of it; "??" for a missing item.
    template <class Find, class What>
    static std::string describeItems(const std::vector<std::pair<const char*, const char*>>& items, Find&& find,
                                     What&& what)
    {
        std::string out;
        for (const auto& [id, shortName] : items) {
            if (!out.empty())
                out += ' ';
            out += std::string(shortName) + ':';
            auto* i = find(id);
            out += i ? what(*i, std::string(shortName)) : std::string("??");
        }
        return out;
    }

    // A scenario change: "Shared", a write-protected container of the desktop model that nobody
    // holds.
    static void addShared(json& s)
    {
        s["devices"][0]["namespaces"].push_back({{"name", "Shared"}, {"size", 500000000000}, {"lbaf", 0}, {"pwd", 0},
                                                 {"attached", json::array()},
                                                 {"settings", {{"writeProtected", true}}}});
    }

    // Set before SetUp: a change of the scenario.
    std::function<void(json&)> edit;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    std::vector<QMenu*> popped;
    QWidget* poppedIn = nullptr;
    std::string finance, archive, projects, scratch;
};

}  // namespace usage_actions_test
