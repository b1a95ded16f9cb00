/*
 * Turns the entries of the new container form into a checked request, or into the text of the
 * first refusal. The size functions convert between a typed number with its unit and a byte count,
 * and format the number for display. checkedType has to pass first, since its result is an input
 * of checkedRequest, which fills the container's fields and settles its password. passwordAccount
 * then works on the finished request. Apart from the rounding mode, which is put back, no state is
 * kept between calls.
 */
#include "ui/dialogs/NewContainerRequest.h"

#include "shell/PasswordCheck.h"
#include "deviceapi/DriverError.h"
#include "deviceapi/StoragePasswordState.h"
#include "foundation/L10n.h"

#include <QtCore/QString>

#include <cfenv>
#include <cmath>
#include <cstdio>

namespace quiven::newcontainer {

namespace {

// 2^64 as a double, the first product without a 64-bit count.
constexpr double kTwoTo64 = 18446744073709551616.0;

// Wraps a message as the error side, which converts to either of the expected types returned
// below.
std::unexpected<std::string> refused(std::string why) { return std::unexpected(std::move(why)); }

}  // namespace

// Gives nullopt for a size that no 64-bit count can hold, and 0 for one that is merely empty; the
// later checks refuse the two with different messages.
std::optional<uint64_t> sizeInBytes(double value, SizeUnit unit, std::optional<int64_t> currentFree)
{
    if (currentFree && *currentFree == 0)
        return 0;
    double product = 0;
    switch (unit) {
    case SizeUnit::percent:
        // Without a free space to take a share of, the share is of nothing.
        if (!currentFree)
            return 0;
        // For example, 25 percent of 2000000000 free bytes is 0.25 * 2000000000 = 500000000.
        product = value / 100.0 * double(*currentFree);
        break;
    case SizeUnit::tb:
        product = value * double(kBytesPerTB);
        break;
    case SizeUnit::gb:
        product = value * double(kBytesPerGB);
        break;
    case SizeUnit::other:
        return 0;
    }
    // Converting a double outside the target's range to an integer is undefined, so NaN,
    // infinities and out-of-range products must be stopped before the cast. 2^64 itself is refused
    // because the largest count is one less.
    if (!std::isfinite(product) || product <= -1.0 || product >= kTwoTo64)
        return std::nullopt;
    // Only products between -1 and 0 get here, such as -0.5, and they count as zero.
    if (product < 0)
        return 0;
    // The cast drops any fraction of a byte, so the result never exceeds the size asked for.
    return uint64_t(product);
}

double sizeValue(uint64_t bytes, SizeUnit unit, std::optional<int64_t> currentFree)
{
    // Keeps the percent case from dividing by zero.
    if (currentFree && *currentFree == 0)
        return 0;
    switch (unit) {
    case SizeUnit::percent:
        return currentFree ? double(bytes) / double(*currentFree) * 100.0 : 0;
    case SizeUnit::tb:
        return double(bytes) / double(kBytesPerTB);
    case SizeUnit::gb:
        return double(bytes) / double(kBytesPerGB);
    case SizeUnit::other:
        return 0;
    }
    return 0;
}

int fractionDigits(SizeUnit unit) { return unit == SizeUnit::tb ? 3 : 0; }

// Rounds to the digits on display: with 0 digits, 2.5 becomes 2 and 3.5 becomes 4.
double shownValue(double value, int digits)
{
    if (!std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, digits);
    // Half to even: the default rounding direction of nearbyint.
    const int previous = std::fegetround();
    // The rounding mode belongs to the whole thread, so it is set just for this one call and
    // restored right after.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value * scale) / scale;
    std::fesetround(previous);
    // Rounding -0.4 gives negative zero, which would print as "-0"; it equals 0, so this returns
    // the plain zero.
    return rounded == 0 ? 0 : rounded;
}

std::string sizeText(double value, int digits, char decimalSeparator)
{
    const double shown = shownValue(value, digits);
    // Large enough for the largest double, which has 309 digits before the point, with room for a
    // moderate number of decimals.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, shown);
    std::string out = buffer;
    // Zeros are stripped only behind a decimal point, so "100" stays whole. With three digits, 1.5
    // goes from "1.500" to "1.5" and then takes the given separator, while "2.000" loses the point
    // too and becomes "2".
    if (const auto dot = out.find('.'); dot != std::string::npos) {
        while (!out.empty() && out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
        else
            out[dot] = decimalSeparator;
    }
    return out;
}

double durationEstimate(uint64_t capacity)
{
    const double tb = double(capacity) / double(kBytesPerTB);
    // Two straight lines that nearly meet at 30 TB: the upper gives 3 * 30 - 70 = 20, the lower
    // about 19.78. For 10 TB the result is about 12.95.
    return tb >= 30.0 ? 3.0 * tb - 70.0 : 9.53091 + 0.34153 * tb;
}

std::string deviceNameFailureText()
{
    return L10n::text("NEW_CONTAINER_DEVICE_GET", "there was a problem getting the device name",
                "there was a problem getting the device name");
}

// Only an empty entry gets the default; a name made of spaces is kept as typed.
std::string containerNameOf(const std::string& typed) { return typed.empty() ? "untitled" : typed; }

std::expected<FormatType, std::string> checkedType(const Form& form)
{
    if (!form.capacity)
        return refused(L10n::text("NEW_CONTAINER_SIZE_RANGE", "the container size is out of range", ""));
    const std::string deviceFailure = deviceNameFailureText();
    if (form.fguid.empty())
        return refused(deviceFailure);
    // An absent answer passes; only a definite mismatch is refused.
    if (form.deviceSelectionMatches && !*form.deviceSelectionMatches)
        return refused(deviceFailure);
    if (!form.typeTag)
        return refused(L10n::text("NEW_CONTAINER_TYPE_GET", "there was a problem getting the volume type",
                            "there was a problem getting the volume type"));
    const auto& types = formatTypes();
    // The negative test has to come before the cast, which would turn -1 into a huge index.
    if (*form.typeTag < 0 || size_t(*form.typeTag) >= types.size())
        return refused(L10n::text("NEW_CONTAINER_TYPE_RANGE", "the volume type is out of range", "the volume type is out of range"));
    return types[size_t(*form.typeTag)];
}

std::expected<Request, std::string> checkedRequest(const Form& form, const FormatType& type)
{
    Request request;
    request.fguid = form.fguid;
    NewContainer& r = request.container;
    r.name = containerNameOf(form.name);
    r.type = type.type;
    // An absent capacity becomes 0 here and is refused by the zero check further down.
    r.capacity = form.capacity.value_or(0);
    // The name with its terminating zero byte must fit the file system's 12 bytes.
    if (type.type == "exfat" && r.name.size() + 1 > 12)
        return refused(L10n::format(L10n::text("NEW_CONTAINER_EXFAT_NAME", "The container name “%@” is too long for type %@.", ""),
                                    {r.name, type.name}));
    // The optional check sees the final name, so an empty entry is tested as "untitled".
    if (form.nameRefusal)
        if (auto why = form.nameRefusal(form.fguid, r.name))
            return refused(std::move(*why));
    r.flbas = form.flbas;
    // Guards the lookup below: flbas is an index into the formats the device offers, and the block
    // size comes from that entry.
    if (!form.formats || size_t(form.flbas) >= form.formats->size())
        return refused(L10n::text("NEW_CONTAINER_RAID_SET", "there was a problem setting the RAID level",
                            "problem setting from RAID popup menu"));
    r.blksize = nvme_lbaf_block_size((*form.formats)[form.flbas]);
    if (!form.unitSelected)
        return refused(L10n::text("NEW_CONTAINER_SIZE_SET", "there was a problem setting the container size",
                            "there was a problem setting the container size"));
    // Must precede the zero check: sizeInBytes gives 0 for a full device, and the user would
    // otherwise be told about the size instead of the missing space.
    if (form.currentFree && *form.currentFree == 0)
        return refused(L10n::text("NEW_CONTAINER_FREE_ERROR", "no free space on the device", ""));
    if (r.capacity == 0)
        return refused(L10n::text("NEW_CONTAINER_SIZE", "size cannot be 0", "size cannot be 0"));

    // No selected protection counts as none, and tags without a case of their own also end in the
    // default branch.
    switch (form.protectionTag.value_or(int(ProtectionTag::none))) {
    case int(ProtectionTag::custom):
        // The password's own rules are checked before the confirmation, so an unacceptable
        // password is reported as such even when the two entries differ.
        if (!passwordCheck(QString::fromStdString(form.password)))
            return refused(DriverError::invalidPassword.localizedDescription());
        if (form.password != form.confirmation)
            return refused(DriverError::mismatchPassword.localizedDescription());
        r.pwd = form.password;
        r.state = StoragePasswordState::custom;
        break;
    case int(ProtectionTag::inherit):
        // A device password already at hand takes precedence over the typed one. Only a typed one
        // sets devicePasswordEntered, which lets the caller tell the two apart.
        if (form.currentDevPwd) {
            r.pwd = form.currentDevPwd;
        } else {
            if (form.password.empty())
                return refused(DriverError::invalidPassword.localizedDescription());
            r.pwd = form.password;
            request.devicePasswordEntered = true;
        }
        r.state = StoragePasswordState::inherited;
        break;
    case int(ProtectionTag::passkey):
        // No project data, no list and an empty list are refused alike, which also makes begin()
        // below valid.
        if (!form.projects || !form.projects->projects || form.projects->projects->empty())
            return refused(DriverError::projectDNE.localizedDescription());
        r.projid = form.projects->projects->begin()->first;
        // May stay empty: unlike the inherit case, a missing device password is not refused here.
        r.pwd = form.currentDevPwd;
        r.state = StoragePasswordState::passkey;
        break;
    default:
        // An unprotected device takes its containers as inheriting its (empty) password.
        r.state = form.deviceUnprotected ? StoragePasswordState::inherited : StoragePasswordState::none;
        break;
    }
    return request;
}

std::optional<std::string> passwordAccount(const Request& request, const std::string& nguid)
{
    // Covers the containers of an unprotected device as well: they are marked inherited but carry
    // no password, so no account is named.
    if (!request.container.pwd)
        return std::nullopt;
    switch (request.container.state) {
    case StoragePasswordState::inherited:
        // An inherited password is the device's own, so it goes by the device's GUID; a custom one
        // goes by the container's.
        return request.fguid;
    case StoragePasswordState::passkey:
        return std::nullopt;
    default:
        return nguid;
    }
}

}  // namespace quiven::newcontainer
