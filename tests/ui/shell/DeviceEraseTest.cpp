// The erase action of a device's submenu: the desktop model must run its recovery firmware, the
// recovery firmware must be 1.3.0 or newer; then one erase window per device opens.
#include "DeviceActionsFixture.h"

#include "security/links/HelpLinkConstants.h"
#include "ui/dialogs/DestructiveActionType.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"

namespace shell_test {

namespace {

using quiven::AlertStyle;

// Checks which of three outcomes a click on erase has: a request to start recovery, a request to
// update the recovery firmware, or a window. Erase supplies the helpers and the default devices,
// and the two derived fixtures change only slot and version in the scenario. A refusal is read
// from the alerts and the opened links, a success from the delegate's list of windows, which the
// base fixture empties after each test.
class Erase : public DeviceActionsFixture {
protected:
    // Keeps the order of the delegate's list, so a comparison also fixes the order in which the
    // windows were opened.
    std::vector<std::string> windowIds() const
    {
        std::vector<std::string> out;
        for (const auto& c : delegate->destructiveActionWindows)
            out.push_back(c->id);
        return out;
    }
    // Asks the program for the identifier instead of spelling it out, so the expected ids follow
    // any change of its format.
    static std::string eraseId(const std::string& fguid)
    {
        return quiven::destructiveActionIdentifier(fguid, std::nullopt, quiven::DestructiveActionType::eraseDevice("", {}));
    }
    // Dereferences the link, so it must be present; the first test asserts that before using it.
    static std::string dfuUrl() { return quiven::SUPPORT_DFU_URL()->toString(QUrl::FullyEncoded).toStdString(); }
};

// Both devices in their recovery firmware: the desktop model's at 1.2.9, the portable's 1.2.0.
class EraseOldRecovery : public Erase {
protected:
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([](nlohmann::json& s) {
            s["devices"][0]["slot"] = 0;
            // 1.2.9 is below 1.3.0 because the second number decides, 2 against 3; the higher last
            // number must not count.
            s["devices"][0]["fr"] = "1.2.9";
            s["devices"][1]["fr"] = "1.2.0";
        });
    }
};

// The desktop model in its recovery firmware at exactly 1.3.0.
class EraseRecovery : public Erase {
protected:
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([](nlohmann::json& s) {
            s["devices"][0]["slot"] = 0;
            // The lowest version that is accepted, so a comparison that wanted more than 1.3.0
            // would fail here.
            s["devices"][0]["fr"] = "1.3.0";
        });
    }
};

}  // namespace

TEST_F(Erase, TheDesktopModelInItsNormalFirmwareIsToldToStartInRecovery)
{
    ASSERT_TRUE(quiven::SUPPORT_DFU_URL());
    // The alert is the same for both answers; only More Info, the second button, opens the page.
    for (long answer : {quiven::kAlertFirstButtonReturn, quiven::kAlertSecondButtonReturn}) {
        quiet();
        alerts->answers = {answer};
        main()->eraseMenuItemClicked(item(kDorvex));
        ASSERT_EQ(alerts->shown.size(), 1u);
        const quiven::Alert alert = alerts->shown[0];
        EXPECT_EQ(alert.style, AlertStyle::informational);
        EXPECT_EQ(alert.messageText, "Device “Dorvex” must be started in Firmware Recovery mode to be erased.");
        EXPECT_TRUE(alert.informativeText.empty());
        EXPECT_EQ(buttons(alert), (std::vector<std::string>{"OK", "More Info"}));
        EXPECT_TRUE(delegate->destructiveActionWindows.empty());
        if (answer == quiven::kAlertFirstButtonReturn) {
            EXPECT_TRUE(opened.empty());
            saveAlert(alert, "erase-dfu");
        } else {
            EXPECT_EQ(opened, std::vector<std::string>{dfuUrl()});
        }
    }
}

TEST_F(Erase, ThePortableModelSkipsTheRecoveryCheckAndOpensOneWindow)
{
    main()->eraseMenuItemClicked(item(kTessuk));
    EXPECT_TRUE(alerts->shown.empty());
    ASSERT_EQ(windowIds(), std::vector<std::string>{eraseId(kTessuk)});
    // Kept so that the window found after the second click can be compared with this very one.
    auto first = delegate->destructiveActionWindows[0];
    EXPECT_EQ(first->actionType, quiven::DestructiveActionType::eraseDevice("Tessuk", quiven::DeviceType::tessuk));
    ASSERT_TRUE(first->window());
    EXPECT_TRUE(first->window()->isVisible());
    // Again: the same window, brought forward.
    main()->eraseMenuItemClicked(item(kTessuk));
    ASSERT_EQ(delegate->destructiveActionWindows.size(), 1u);
    EXPECT_EQ(delegate->destructiveActionWindows[0], first);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(EraseOldRecovery, RecoveryFirmwareBelow130MustBeUpdatedFirst)
{
    // The portable model is not asked to start in recovery, yet the version rule still holds for
    // it, so both devices get this alert.
    for (const auto& [fguid, name] : {std::pair{kDorvex, "Dorvex"}, std::pair{kTessuk, "Tessuk"}}) {
        quiet();
        alerts->answers = {quiven::kAlertFirstButtonReturn};
        main()->eraseMenuItemClicked(item(fguid));
        ASSERT_EQ(alerts->shown.size(), 1u) << name;
        const quiven::Alert alert = alerts->shown[0];
        EXPECT_EQ(alert.style, AlertStyle::informational);
        EXPECT_EQ(alert.messageText,
                  std::string("Recovery firmware for device “") + name + "” must be updated before using this feature.");
        EXPECT_EQ(alert.informativeText, "Exit Firmware Recovery mode, then locate your device in the Devices menu and "
                                         "select Update Recovery Firmware.");
        EXPECT_EQ(buttons(alert), (std::vector<std::string>{"OK", "More Info"}));
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(delegate->destructiveActionWindows.empty());
        // One picture is enough, as the two alerts differ only in the device's name.
        if (fguid == std::string(kDorvex))
            saveAlert(alert, "erase-dfu-update");
    }
    // The loop's answers are used up and its last round opened nothing, so the link found below
    // comes from this click.
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    main()->eraseMenuItemClicked(item(kDorvex));
    EXPECT_EQ(opened, std::vector<std::string>{dfuUrl()});
}

TEST_F(EraseRecovery, Exactly130OpensAndTwoDevicesHaveTwoWindows)
{
    main()->eraseMenuItemClicked(item(kDorvex));
    EXPECT_TRUE(alerts->shown.empty());
    ASSERT_EQ(windowIds(), std::vector<std::string>{eraseId(kDorvex)});
    EXPECT_EQ(delegate->destructiveActionWindows[0]->actionType,
              quiven::DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex));
    main()->eraseMenuItemClicked(item(kTessuk));
    main()->eraseMenuItemClicked(item(kDorvex));
    // Three clicks, two windows: the second click on the desktop model finds its window in the
    // list and adds none, nor does it change the order.
    EXPECT_EQ(windowIds(), (std::vector<std::string>{eraseId(kDorvex), eraseId(kTessuk)}));
    EXPECT_TRUE(alerts->shown.empty());
}

}  // namespace shell_test
