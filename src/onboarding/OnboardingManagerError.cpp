/*
 * Maps each error case to its stable key and its text through one table indexed by the case's
 * number. The rows must therefore follow the order of the enum: a case inserted in the middle
 * needs its row at the same place, or later cases show the wrong text. A surplus row does not
 * compile, but a forgotten one leaves null pointers.
 */
#include "onboarding/OnboardingManagerError.h"

#include "foundation/L10n.h"

#include <array>

namespace quiven {

namespace {

struct Text {
    const char* key;
    const char* english;
};

// In the order of the cases.
constexpr std::array<Text, OnboardingManagerError::caseCount> kTexts = {{
    {"ONBOARDING_INVALID_DEVICE_INDEX", "The selected device is no longer available for setup."},
    {"ONBOARDING_FIRMWARE_UPDATE_UNAVAILABLE", "The firmware update is no longer available."},
    {"ONBOARDING_FIRMWARE_UPDATE_IMAGE_MISSING", "The downloaded firmware image could not be found."},
    {"ONBOARDING_FIRMWARE_UPDATE_CHECK_FAILED",
     "Couldn\u2019t check quiven Cloud for firmware updates. Check your internet connection and try again. Device "
     "setup cannot continue until this check succeeds."},
    {"ONBOARDING_FIRMWARE_RECONNECT_TIMEOUT",
     "The device did not reconnect after restarting. Wait a moment and try again."},
    {"ONBOARDING_ERROR_REGISTER_DEVICE_FAILED", "Device registration could not be completed."},
    {"ONBOARDING_ERROR_CUSTOMER_DEVICE_ALREADY_REGISTERED",
     "Customer device already registered, unregister the device first."},
}};

}  // namespace

// The view points at a string literal, so it stays valid after the error object is gone.
std::string_view OnboardingManagerError::code() const { return kTexts[static_cast<size_t>(case_)].key; }

std::string OnboardingManagerError::localizedDescription() const
{
    const Text& text = kTexts[static_cast<size_t>(case_)];
    return L10n::text(text.key, text.english, "");
}

}  // namespace quiven
