/*
 * Stores the acceptance as JSON bytes in a preference and later decides from them whether it still
 * counts. recordAcceptance writes a new record over the last one; isAccepted decodes it and looks
 * at its version. The Coder at the end serves both directions, so its two halves must agree on
 * keys and date form.
 */
#include "foundation/app/LicenseAgreement.h"

#include "foundation/host/AppLog.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/preferences/Preferences.h"

#include <fmt/chrono.h>

namespace quiven {

LicenseAgreement::LicenseAgreement(std::string host, Date date)
    : host(std::move(host)), date(date), version(currentVersion)
{
}

void LicenseAgreement::recordAcceptance(Date now)
{
    std::string text = json::encode(LicenseAgreement(hostSerialNumber(), now));
    Preferences::quivenLicenseAgreement().setWrappedValue(Preferences::Data(text.begin(), text.end()));
}

bool LicenseAgreement::isAccepted()
{
    auto data = Preferences::quivenLicenseAgreement().wrappedValue();
    if (!data)
        return false;
    auto agreement = json::decode<LicenseAgreement>(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!agreement) {
        appLog().log("invalid license from data: " + agreement.error().describe());
        return false;
    }
    // Equality, not order: once currentVersion changes, a stored "1.0" no longer counts and the
    // user has to accept again.
    return agreement->version == currentVersion;
}

}  // namespace quiven

namespace quiven::json {

Result<LicenseAgreement> Coder<LicenseAgreement>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    LicenseAgreement a;
    QV_TRY(a.host, obj.required<std::string>("host"));
    QV_TRY(std::string date, obj.required<std::string>("date"));
    // A time such as 10:00:00.5Z is turned down before parsing, while 10:00:00Z goes on to the
    // parser.
    auto parsed = date.find('.') == std::string::npos ? fromRfc3339(date) : std::nullopt;
    if (!parsed)
        return std::unexpected(n.member("date").error("Invalid date: " + date));
    a.date = *parsed;
    QV_TRY(a.version, obj.required<std::string>("version"));
    return a;
}

Value Coder<LicenseAgreement>::encode(const LicenseAgreement& a)
{
    ObjectWriter w;
    w.set("host", a.host);
    // Rounding down to seconds is needed because %S prints a fraction for finer clocks, which
    // decode would reject.
    w.set("date", fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::seconds>(a.date)));
    w.set("version", a.version);
    return w.take();
}

}  // namespace quiven::json
