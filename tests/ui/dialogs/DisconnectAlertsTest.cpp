// The words, styles and buttons of the disconnect alerts, for one named device and for all
// devices; the second button is the one that goes on.
#include "ui/dialogs/DisconnectAlerts.h"

#include "deviceapi/DriverError.h"
#include "foundation/DisplayNames.h"

#include <gtest/gtest.h>

using quiven::Alert;
using quiven::AlertStyle;
using quiven::DisconnectAlerts;

namespace {

// Compares the alerts as plain values, with no window and no device. Each is built from the
// hardware record, the firmware record and the GUID, which together decide the device's name,
// while the invalid GUID means all devices. The checks cover style, titles, texts and the order of
// the buttons. This GUID also serves the case where both records are missing and the name has to
// come from the GUID itself.
const std::string kGUID = "5A10C3E2D4B60001-00A0B1-0000DE0001";

// Fills in the name alone, which is enough for the alerts to name the device. The optional matches
// the parameter, where an empty one means there is no record.
std::optional<quiven::LogHWConf> named(const std::string& name)
{
    quiven::LogHWConf hwconf;
    hwconf.name = name;
    return hwconf;
}

// Keeps the order of the buttons, which matters because an answer is given by the button's place.
std::vector<std::string> titles(const Alert& alert)
{
    std::vector<std::string> out;
    for (const auto& b : alert.buttons)
        out.push_back(b.title);
    return out;
}

using Buttons = std::vector<std::string>;

// Without records the name is "Untitled-" and the first five characters of the GUID: "5A10C3E2…"
// gives "Untitled-5A10C".
TEST(DisconnectAlerts, TheQuestionForOneAndForAll)
{
    const Alert one = DisconnectAlerts::confirmDisconnect(named("Studio"), std::nullopt, kGUID);
    EXPECT_EQ(one.style, AlertStyle::informational);
    EXPECT_EQ(one.windowTitle, "Eject Device");
    EXPECT_EQ(one.messageText, "Eject all volumes and disconnect device “Studio”?");
    EXPECT_EQ(titles(one), (Buttons{"Cancel", "OK"}));

    const Alert all = DisconnectAlerts::confirmDisconnect(std::nullopt, std::nullopt, quiven::invalidGUID());
    EXPECT_EQ(all.windowTitle, "Eject Devices");
    EXPECT_EQ(all.messageText, "Eject all volumes and disconnect all devices?");
    EXPECT_EQ(titles(all), (Buttons{"Cancel", "OK"}));

    // A device without records is named after its GUID.
    EXPECT_EQ(DisconnectAlerts::confirmDisconnect(std::nullopt, std::nullopt, kGUID).messageText,
              "Eject all volumes and disconnect device “Untitled-5A10C”?");
}

TEST(DisconnectAlerts, TheDaisyChainQuestion)
{
    // Here going on affects other devices too, so the style is critical, and still Cancel comes
    // first.
    const Alert alert = DisconnectAlerts::confirmDaisyChain(named("Studio"), std::nullopt, kGUID);
    EXPECT_EQ(alert.style, AlertStyle::critical);
    EXPECT_EQ(alert.windowTitle, "Daisy Chain Detected");
    EXPECT_EQ(alert.messageText,
              "Thunderbolt ports from device “Studio” are in a daisy chain with other devices. Continue ejecting?");
    EXPECT_EQ(alert.informativeText, "Ejecting and disconnecting will also disconnect downstream devices.");
    EXPECT_EQ(titles(alert), (Buttons{"Cancel", "Continue"}));
}

TEST(DisconnectAlerts, TheReport)
{
    const quiven::LocalizedError error(quiven::DriverError::notSupported);
    // Taken from the error itself, so the test checks where the reason goes and not how the driver
    // words it.
    const std::string reason = error.localizedDescription();
    const std::string reconnect = "To reconnect with a device, disconnect and reconnect all Thunderbolt cables.";
    // The rows cross one or all devices with success or failure. A success adds the advice on
    // reconnecting and an OK button; a failure puts the reason into the message, leaves the
    // further text empty and offers only Cancel.
    struct Case {
        const char* what;
        std::string fguid;
        std::optional<quiven::LocalizedError> error;
        AlertStyle style;
        std::string message;
        std::string informative;
        Buttons buttons;
    } cases[] = {
        {"one done", kGUID, std::nullopt, AlertStyle::informational,
         "Device “Studio” has been ejected. Thunderbolt cables can be safely detached.", reconnect, {"OK"}},
        {"all done", quiven::invalidGUID(), std::nullopt, AlertStyle::informational,
         "All devices have been ejected. Thunderbolt cables can be safely detached.", reconnect, {"OK"}},
        {"one failed", kGUID, error, AlertStyle::critical, "Device “Studio” could not be ejected. " + reason, "",
         {"Cancel"}},
        {"all failed", quiven::invalidGUID(), error, AlertStyle::critical,
         "Some devices could not be ejected. " + reason, "", {"Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record named Studio is passed in all four rows. In the rows for all devices it must
        // leave no trace, because the invalid GUID decides the wording.
        const Alert alert = DisconnectAlerts::disconnectFinished(named("Studio"), std::nullopt, c.fguid, c.error);
        EXPECT_EQ(alert.style, c.style);
        EXPECT_EQ(alert.messageText, c.message);
        EXPECT_EQ(alert.informativeText, c.informative);
        EXPECT_EQ(titles(alert), c.buttons);
    }
}

}  // namespace
