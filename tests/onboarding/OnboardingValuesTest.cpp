// The manager's small values: step actions compare as buttons, and the errors' codes and texts.
#include "onboarding/OnboardingManagerError.h"
#include "onboarding/OnboardingStepAction.h"

#include <gtest/gtest.h>

#include <QtCore/QUuid>

namespace quiven {

// Equality of step actions is checked from both sides: a copy that differs only in alignment and
// click handler stays equal, while a copy with one changed field from the table must differ.
TEST(OnboardingStepAction, ComparesAsAButton)
{
    using A = OnboardingStepAction;
    // The width is set here so that both width cases are real changes: 120 against 121, and 120
    // against no width.
    const A next{.id = "next", .title = "Next", .customWidth = 120};
    A other = next;
    other.alignment = A::Alignment::leading;
    other.onClick = [] { return A::Result::goBack; };
    EXPECT_EQ(other, next);  // alignment and click handler take no part
    struct Change {
        const char* name;
        std::function<void(A&)> edit;
    };
    // One edit per row, so a failure names the field that equality overlooks. The enabled row
    // counts on actions being enabled by default, since the starting action leaves that field
    // alone.
    const Change changes[] = {
        {"id", [](A& a) { a.id = "other"; }},
        {"title", [](A& a) { a.title = "Back"; }},
        {"enabled", [](A& a) { a.enabled = false; }},
        {"width", [](A& a) { a.customWidth = 121; }},
        {"no width", [](A& a) { a.customWidth.reset(); }},
        {"style", [](A& a) { a.style = A::Style::bordered; }},
    };
    for (const Change& c : changes) {
        // A fresh copy for each row: with edits piling up, the changed id of the first row would
        // make every later comparison differ.
        A changed = next;
        c.edit(changed);
        EXPECT_NE(changed, next) << c.name;
    }
    // Without an id each action has a new one.
    const A first{.title = "Next"};
    const A second{.title = "Next"};
    EXPECT_NE(first.id, second.id);
    // QUuid gives a null value for text it cannot parse, so this holds only for a well-formed,
    // non-zero UUID.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first.id)).isNull()) << first.id;
    EXPECT_EQ(first.alignment, A::Alignment::trailing);
    EXPECT_EQ(first.style, A::Style::transparent);
}

TEST(OnboardingManagerError, CodesAndTexts)
{
    using E = OnboardingManagerError;
    // Each row holds an error, its code and its full text. The apostrophe in the check-failed text
    // is written as UTF-8 bytes, and the texts must match exactly.
    const std::pair<E, std::pair<const char*, const char*>> cases[] = {
        {E::currentDeviceUnavailable,
         {"ONBOARDING_INVALID_DEVICE_INDEX", "The selected device is no longer available for setup."}},
        {E::firmwareUpdateUnavailable,
         {"ONBOARDING_FIRMWARE_UPDATE_UNAVAILABLE", "The firmware update is no longer available."}},
        {E::firmwareUpdateImageMissing,
         {"ONBOARDING_FIRMWARE_UPDATE_IMAGE_MISSING", "The downloaded firmware image could not be found."}},
        {E::firmwareUpdateCheckFailed,
         {"ONBOARDING_FIRMWARE_UPDATE_CHECK_FAILED",
          "Couldn\xE2\x80\x99t check quiven Cloud for firmware updates. Check your internet connection and try "
          "again. Device setup cannot continue until this check succeeds."}},
        {E::firmwareReconnectTimeout,
         {"ONBOARDING_FIRMWARE_RECONNECT_TIMEOUT",
          "The device did not reconnect after restarting. Wait a moment and try again."}},
        {E::deviceRegistrationFailed,
         {"ONBOARDING_ERROR_REGISTER_DEVICE_FAILED", "Device registration could not be completed."}},
        {E::customerDeviceAlreadyRegistered,
         {"ONBOARDING_ERROR_CUSTOMER_DEVICE_ALREADY_REGISTERED",
          "Customer device already registered, unregister the device first."}},
    };
    // An error added to the count without a row here stops the test before the loop.
    ASSERT_EQ(std::size(cases), E::caseCount);
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.code(), text.first);
        EXPECT_EQ(error.localizedDescription(), text.second);
    }
    // An error object compares directly with a bare constant, equal for the same error and unequal
    // for another.
    EXPECT_EQ(E(E::firmwareUpdateUnavailable), E::firmwareUpdateUnavailable);
    EXPECT_NE(E(E::firmwareUpdateUnavailable), E::firmwareUpdateImageMissing);
}

}  // namespace quiven
