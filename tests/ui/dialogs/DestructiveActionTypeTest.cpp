// The erase and delete confirmation's data: the identifier (one per action and target, whatever
// name the action carries), the texts of each action, the errors and the device-password rule.
#include "ui/dialogs/DestructiveActionType.h"

#include "deviceapi/DriverError.h"
#include "logpages/LogFWInfo.h"
#include "ui/dialogs/DestructiveActionError.h"
#include "ui/dialogs/DestructiveActionViewModel.h"

#include <gtest/gtest.h>

namespace {

using quiven::DestructiveActionType;
using quiven::DeviceType;
using quiven::destructiveActionIdentifier;

// Checks the values behind the confirmation on their own, with no window and no device. An action
// is a case with a payload (a name and, for a device, perhaps its type); the tests cover the
// identifier made from it, its equality and the texts it gives. The error type's texts and the
// static device-password rule are checked the same way. The tests share nothing but two quotation
// mark constants, so they can run in any order.
TEST(DestructiveActionType, IdentifierIsDeviceContainerAndActionWithoutThePayload)
{
    struct Case {
        DestructiveActionType action;
        std::optional<std::string> nguid;
        const char* id;
    };
    // An erasure has no nguid, which leaves the middle part empty: "F1", nothing and "eraseOrphan"
    // joined by dashes give "F1--eraseOrphan". The two eraseDevice rows differ in name and device
    // type, the two deleteContainer rows in name, and both pairs must still give one identifier.
    const std::vector<Case> cases = {
        {DestructiveActionType::eraseOrphan("Desk"), std::nullopt, "F1--eraseOrphan"},
        {DestructiveActionType::eraseDevice("Desk", DeviceType::dorvex), std::nullopt, "F1--eraseDevice"},
        {DestructiveActionType::eraseDevice("Other", std::nullopt), std::nullopt, "F1--eraseDevice"},
        {DestructiveActionType::deleteContainer("Finance"), "N7", "F1-N7-deleteContainer"},
        {DestructiveActionType::deleteContainer("Renamed"), "N7", "F1-N7-deleteContainer"},
    };
    // Rows that expect the same identifier carry different names, so the name printed on failure
    // tells them apart.
    for (const Case& c : cases)
        EXPECT_EQ(destructiveActionIdentifier("F1", c.nguid, c.action), c.id) << c.action.name();
}

TEST(DestructiveActionType, EqualOnlyForTheSameCaseAndPayload)
{
    EXPECT_EQ(DestructiveActionType::deleteContainer("A"), DestructiveActionType::deleteContainer("A"));
    // Equality is stricter than the identifier: these two would share an identifier on one target,
    // yet they are different values.
    EXPECT_NE(DestructiveActionType::deleteContainer("A"), DestructiveActionType::deleteContainer("B"));
    // The name is the same and there is no device type, so the case alone must make the
    // difference.
    EXPECT_NE(DestructiveActionType::eraseOrphan("A"), DestructiveActionType::eraseDevice("A", std::nullopt));
    // A missing device type counts as a value of its own and does not match a known one.
    EXPECT_NE(DestructiveActionType::eraseDevice("A", std::nullopt), DestructiveActionType::eraseDevice("A", DeviceType::tessuk));
    // The raw value is the bare case, the same word that ends the identifier.
    EXPECT_EQ(DestructiveActionType::eraseDevice("A", DeviceType::tessuk).rawValue(), "eraseDevice");
}

// Separate constants let the tests below join the marks to a name with +. Such a chain must begin
// with a std::string, because two character pointers cannot be added.
constexpr const char* kOpen = "\u201C";
constexpr const char* kClose = "\u201D";

TEST(DestructiveActionType, TextsByAction)
{
    struct Case {
        DestructiveActionType action;
        std::string title, confirm, button, subtitleStart, subtitleEnd;
    };
    const std::vector<Case> cases = {
        {DestructiveActionType::eraseOrphan("Alpha"),
         "Erase orphaned SSDs on device \u201CAlpha\u201D for use as spares in the storage pool?",
         "I understand this erases all data on orphaned SSDs", "Erase",
         "Orphaned SSDs contain data unassociated with this device\u2019s storage pool",
         "reformatted. This action cannot be undone."},
        {DestructiveActionType::eraseDevice("Alpha", DeviceType::dorvex),
         "Secure Erase device \u201CAlpha\u201D, deleting all its containers and encryption keys?",
         "I understand this erases all data on the device", "Secure Erase",
         "Erasing a device deletes all containers, including their data, metadata, and encryption keys.",
         "render all content unrecoverable, and cannot be undone."},
        {DestructiveActionType::deleteContainer("Alpha"), "Delete container \u201CAlpha\u201D and remove its encryption key?",
         "I understand this erases the container and its data", "Delete",
         "Deleting a container removes its data, metadata, and encryption key. Only proceed",
         "this container\u2019s content unrecoverable, and cannot be undone."},
    };
    for (const Case& c : cases) {
        // The rows share the name Alpha, so the case is what identifies a failing row.
        SCOPED_TRACE(std::string(c.action.rawValue()));
        EXPECT_EQ(c.action.viewTitle(), c.title);
        EXPECT_EQ(c.action.confirmText(), c.confirm);
        EXPECT_EQ(c.action.buttonTitle(), c.button);
        const std::string subtitle = c.action.viewSubtitle();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix check.
        EXPECT_EQ(subtitle.rfind(c.subtitleStart, 0), 0u) << subtitle;
        // The sizes are unsigned: a subtitle shorter than the expected end would wrap the
        // difference, and substr would throw, which also fails the test.
        EXPECT_EQ(subtitle.substr(subtitle.size() - c.subtitleEnd.size()), c.subtitleEnd) << subtitle;
        EXPECT_EQ(subtitle.find("  "), std::string::npos) << "pieces joined by one blank";
        // The name between an opening and a closing mark.
        EXPECT_NE(c.action.viewTitle().find("\u201CAlpha\u201D"), std::string::npos);
    }
}

TEST(DestructiveActionType, DoneAndFailureTexts)
{
    const auto dorvex = DestructiveActionType::eraseDevice("Alpha", DeviceType::dorvex).doneTexts();
    ASSERT_TRUE(dorvex);
    EXPECT_EQ(dorvex->message, std::string("Device ") + kOpen + "Alpha" + kClose + " has been erased.");
    EXPECT_EQ(dorvex->information,
              std::optional<std::string>("To resume normal device operation, disable Firmware Recovery mode by pressing "
                                         "the Firmware Recovery mode button and then restart the device."));
    // The firmware recovery hint belongs to dorvex alone; another type, an unknown one and none at
    // all must leave it out. The elements are all written as optionals because a braced list in a
    // loop needs one element type.
    for (std::optional<DeviceType> type : {std::optional(DeviceType::tessuk), std::optional(DeviceType::unknown),
                                           std::optional<DeviceType>()}) {
        const auto done = DestructiveActionType::eraseDevice("Beta", type).doneTexts();
        ASSERT_TRUE(done);
        EXPECT_EQ(done->message, std::string("Device ") + kOpen + "Beta" + kClose + " has been erased.");
        EXPECT_FALSE(done->information);
    }
    // Comparing whole optionals checks three things at once: there is a text, it has these words,
    // and it carries no further information.
    EXPECT_EQ(DestructiveActionType::eraseOrphan("A").doneTexts(),
              std::optional(quiven::DestructiveActionDone{"All orphaned SSDs have been erased and added to the storage pool.",
                                                          std::nullopt}));
    // A deleted container has no closing message, so callers must expect an empty result here.
    EXPECT_FALSE(DestructiveActionType::deleteContainer("A").doneTexts());

    // One error goes through the three actions, so the part after the colon stays the same and
    // only the lead-in changes. The orphan text leaves out the name although the action carries
    // one.
    const quiven::LocalizedError wrong = quiven::DriverError::incorrectPassword;
    EXPECT_EQ(DestructiveActionType::eraseOrphan("A").failedText(wrong),
              "Failed to erase orphaned SSDs: The password is incorrect.");
    EXPECT_EQ(DestructiveActionType::eraseDevice("A", std::nullopt).failedText(wrong),
              std::string("Failed to erase device ") + kOpen + "A" + kClose + ": The password is incorrect.");
    EXPECT_EQ(DestructiveActionType::deleteContainer("A").failedText(wrong),
              std::string("Failed to delete container ") + kOpen + "A" + kClose + ": The password is incorrect.");
}

TEST(DestructiveActionError, TextsAndEquality)
{
    using E = quiven::DestructiveActionError;
    EXPECT_EQ(E(E::Case::deviceInActiveProject).errorDescription(),
              "Device is still assigned to an active quiven Cloud project.");
    EXPECT_EQ(E(E::Case::userNotAuthenticated).localizedDescription(),
              "Sign in to quiven Cloud to retrieve the device recovery code automatically, or enter it manually.");
    EXPECT_EQ(E(E::Case::userNotAdministrator).localizedDescription(),
              "Only organization admins can retrieve the device recovery code automatically. Enter it manually to continue.");
    EXPECT_EQ(E(E::Case::recoveryCodeUnavailable).localizedDescription(),
              "Unable to retrieve the device recovery code automatically. Enter it manually to continue.");
    EXPECT_EQ(E(E::Case::userNotAdministrator), E(E::Case::userNotAdministrator));
    EXPECT_NE(E(E::Case::userNotAdministrator), E(E::Case::userNotAuthenticated));
}

TEST(DestructiveActionViewModel, DevicePasswordFromTheFirmwareElseTheFallback)
{
    // Without the tpm section the log page differs from one whose section is there but has no pwd;
    // the cases below need both.
    auto withPwd = [](std::optional<int64_t> pwd, bool withTpm = true) {
        quiven::LogFWInfo info;
        if (withTpm) {
            info.tpm.emplace();
            info.tpm->pwd = pwd;
        }
        return std::optional<quiven::LogFWInfo>(info);
    };
    int asked = 0;
    // The inner lambda outlives this call, so it must copy the answer, while the counter belongs
    // to the test and is safely reached by reference.
    auto unprotected = [&](bool answer) {
        return [&asked, answer] {
            ++asked;
            return answer;
        };
    };
    using M = quiven::DestructiveActionViewModel;
    // The fallback is given the answer that would lead to the opposite result. With a pwd of 0 it
    // would ask for a password and with 5 it would not, so a wrong source shows up in the result
    // as well as in the count.
    EXPECT_FALSE(M::needsDevicePassword(withPwd(0), unprotected(false)));
    EXPECT_TRUE(M::needsDevicePassword(withPwd(5), unprotected(true)));
    EXPECT_EQ(asked, 0);  // a known pwd is not checked against the fallback
    // Three ways to lack a pwd follow: an empty value, no tpm section and no log page. In these
    // the result is the opposite of the fallback's answer, and the count of 3 shows that it was
    // asked once per call.
    EXPECT_TRUE(M::needsDevicePassword(withPwd(std::nullopt), unprotected(false)));
    EXPECT_FALSE(M::needsDevicePassword(withPwd(std::nullopt, false), unprotected(true)));
    EXPECT_TRUE(M::needsDevicePassword(std::nullopt, unprotected(false)));
    EXPECT_EQ(asked, 3);
}

}  // namespace
