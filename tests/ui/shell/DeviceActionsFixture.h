// The device actions of the main view controller as the Devices menu sends them: each click
// comes from an item of a device's submenu, whose parent item carries the device's GUID. Against
// the in-process stand-in and the mock cloud, with the answering alert presenter and the
// recording opener; every test ends once the driver client's queue and the main queue are quiet.
#pragma once

#include "ShellFixture.h"

#include "foundation/preferences/Preferences.h"
#include "platform/oslog/OSLog.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/AlertDialog.h"
#include "support/LayoutFaults.h"

#include <QtWidgets/QMenu>

#include <algorithm>
#include <deque>

namespace shell_test {

class DeviceActionsFixture : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        if (HasFatalFailure())
            return;
        quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
        openWindow();
        ASSERT_TRUE(main());
        client->addCallback("deviceActionsTest", [changes = changes](quiven::DriverChange change) {
            std::lock_guard l(changes->m);
            changes->seen.push_back(change);
        });
        quiet();
    }

    void TearDown() override
    {
        if (client) {
            client->removeCallback("deviceActionsTest");
            quiet();
        }
        if (delegate)
            delegate->destructiveActionWindows.clear();
        quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
        items_.clear();
        ShellFixture::TearDown();
    }

    // Until what the driver client's queue and the main queue hold now has run; then the test's
    // records start afresh.
    void quiet()
    {
        client->notificationQueue().sync([] {});
        settleMain();
        client->notificationQueue().sync([] {});
        harness->requests().clear();
        alerts->shown.clear();
        alerts->answers.clear();
        opened.clear();
        std::lock_guard l(changes->m);
        changes->seen.clear();
    }

    // An item of the device's submenu; without a GUID its parent item carries none.
    QAction* item(const std::optional<std::string>& fguid)
    {
        auto held = std::make_unique<Item>();
        held->parent.setFguid(fguid);
        held->parent.setMenu(&held->menu);
        QAction* clicked = held->menu.addAction("item");
        items_.push_back(std::move(held));
        return clicked;
    }

    // The reset codes the device took, oldest first.
    std::vector<std::string> nssr(const std::string& fguid) const
    {
        const nlohmann::json d = deviceState(fguid);
        return d.is_null() ? std::vector<std::string>{} : d["settings"]["nssr"].get<std::vector<std::string>>();
    }
    nlohmann::json deviceState(const std::string& fguid) const
    {
        // The state is kept while its devices are looked through.
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d;
        return {};
    }
    // The requests of the selector (and admin opcode) the device received since quiet().
    size_t requests(uint32_t selector, std::optional<uint8_t> opcode = std::nullopt) const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.selector == selector && (!opcode || r.opcode == *opcode) ? 1 : 0;
        return n;
    }
    bool connected(const std::string& fguid) const
    {
        const auto devices = client->connectedDevices();
        return std::find(devices.begin(), devices.end(), fguid) != devices.end();
    }
    size_t changesOf(quiven::DriverChange change) const
    {
        std::lock_guard l(changes->m);
        return static_cast<size_t>(std::count(changes->seen.begin(), changes->seen.end(), change));
    }
    std::vector<std::string> buttons(const quiven::Alert& alert) const
    {
        std::vector<std::string> out;
        for (const auto& b : alert.buttons)
            out.push_back(b.title);
        return out;
    }
    // The kit's dialog of the alert, saved under the shell's pictures.
    void saveAlert(const quiven::Alert& alert, const std::string& name) const
    {
        quiven::kit::AlertDialog dialog(alert);
        // Laid out as it is shown, so that wrapped text gets the height it needs.
        dialog.show();
        QCoreApplication::processEvents();
        quiven::test::checkLayout(dialog, name);
        ASSERT_TRUE(dialog.grab().toImage().save(QString::fromStdString((shots() / (name + ".png")).string())));
    }
    bool logged(const std::string& text) const
    {
        for (const auto& r : capture.records())
            if (r.message.find(text) != std::string::npos)
                return true;
        return false;
    }

    struct Changes {
        mutable std::mutex m;
        std::vector<quiven::DriverChange> seen;
    };
    std::shared_ptr<Changes> changes = std::make_shared<Changes>();
    platform::oslog::ScopedCapture capture;

private:
    struct Item {
        QMenu menu;
        quiven::ActionMenuItem parent{"device"};
    };
    std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace shell_test
