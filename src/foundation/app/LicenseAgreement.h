// The user's acceptance of the licence agreement, kept in the app-group preference
// `quivenLicenseAgreement` as the JSON object {"host", "date", "version"}, the date an ISO-8601
// internet date-time in UTC without fractional seconds.
#pragma once

#include "json/Json.h"
#include "security/Rfc3339.h"

#include <string>
#include <string_view>

namespace quiven {

struct LicenseAgreement {
    std::string host;     // the Mac it was accepted on (hostSerialNumber())
    Date date;            // the moment of acceptance
    std::string version;  // the version of the agreement accepted

    // The version of the agreement this program shows.
    static constexpr std::string_view currentVersion = "1.0";

    LicenseAgreement() = default;
    // A record of the current version.
    LicenseAgreement(std::string host, Date date);

    // The licence sheet's agree action: this host and the given moment, stored in the preference.
    static void recordAcceptance(Date now = DateClock::now());
    // Whether the stored record accepts the current version (host and date are not compared).
    // A record that does not decode is logged ("invalid license from data: ...") and does not.
    static bool isAccepted();
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::LicenseAgreement> {
    // All three keys required; a date with fractional seconds or without a time zone fails.
    static Result<quiven::LicenseAgreement> decode(const Node& n);
    static Value encode(const quiven::LicenseAgreement& agreement);
};
