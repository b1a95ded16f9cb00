// What the New Container sheet turns its form into, free of widgets: the size conversions and
// their rendering, the duration the simulated progress is given, the checks of the form in their
// order with their texts, and the request that goes to the device with the keychain account that
// follows it. Pure; any thread.
#pragma once

#include "device/NewContainer.h"
#include "driver/nvme_identify.h"
#include "foundation/FormatType.h"
#include "logpages/LogProject.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quiven::newcontainer {

// The size field's unit; `other` is an item the sheet does not know.
enum class SizeUnit { percent, tb, gb, other };

inline constexpr uint64_t kBytesPerTB = 1'000'000'000'000ULL;
inline constexpr uint64_t kBytesPerGB = 1'000'000'000ULL;
// The last share of the progress bar waits for the device.
inline constexpr double kProgressLimit = 0.9;

// The value in the unit as a byte count, truncated toward zero. None when the product has no
// unsigned 64-bit count (not finite, -1 or less, 2^64 or more). A known free space of 0 gives 0;
// a percentage of an unknown free space is 0 bytes.
std::optional<uint64_t> sizeInBytes(double value, SizeUnit unit, std::optional<int64_t> currentFree);
// The byte count in the unit; 0 with a known free space of 0, for a percentage of an unknown
// free space and for an unknown unit.
double sizeValue(uint64_t bytes, SizeUnit unit, std::optional<int64_t> currentFree);
// At most three fraction digits for TB, none otherwise.
int fractionDigits(SizeUnit unit);
// Plain digits, no grouping, the separator given, at most `digits` fraction digits rounded half
// to even, no trailing zeros.
std::string sizeText(double value, int digits, char decimalSeparator = '.');
// The number the text shows, as sizeText() wrote it.
double shownValue(double value, int digits);

// Seconds the simulated progress takes to reach its limit for a container of that size.
double durationEstimate(uint64_t capacity);

// The protection popup's tags.
enum class ProtectionTag : int { inherit = 0, custom = 1, none = 2, passkey = 3 };

// What the device is asked to create.
struct Request {
    std::string fguid;
    NewContainer container;
    // The inherited password is the device password just typed in the form.
    bool devicePasswordEntered = false;

    bool operator==(const Request&) const = default;
};

// The form as the checks see it, read from the sheet's controls.
struct Form {
    std::string fguid;
    // With several devices: whether the device popup's selection carries `fguid`.
    std::optional<bool> deviceSelectionMatches;
    std::optional<int> typeTag;
    std::string name;
    uint8_t flbas = 255;
    std::optional<std::vector<nvme_identify_lbaf>> formats;
    bool unitSelected = true;
    std::optional<int64_t> currentFree;
    // None when the size has no byte count.
    std::optional<uint64_t> capacity;
    std::optional<int> protectionTag;
    std::string password;
    std::string confirmation;
    std::optional<std::string> currentDevPwd;
    std::optional<LogProject> projects;
    bool deviceUnprotected = false;
    // The device's own refusal of the name, if any.
    std::function<std::optional<std::string>(const std::string& fguid, const std::string& name)> nameRefusal;
};

// The refusal when the device on the form cannot be confirmed.
std::string deviceNameFailureText();
// "untitled" for an empty name; never trimmed.
std::string containerNameOf(const std::string& typed);
// The form's type (checks of the type popup); the refusal's text otherwise.
std::expected<FormatType, std::string> checkedType(const Form& form);
// Every check after the ExFAT warning, in order; the refusal's text otherwise.
std::expected<Request, std::string> checkedRequest(const Form& form, const FormatType& type);

// The account the new container's password is kept under: the device for an inherited one, the
// container for its own; none when nothing is kept (no password, or a passkey container, whose
// password is the device's and stays under the device alone).
std::optional<std::string> passwordAccount(const Request& request, const std::string& nguid);

}  // namespace quiven::newcontainer
