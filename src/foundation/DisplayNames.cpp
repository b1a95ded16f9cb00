/*
 * Derives display texts from optional log-page records, falling back step by step when a record or
 * one of its fields is absent. Device and product names both reach the firmware record's identity
 * part through one helper and share the localised model names. Fallback words and patterns go
 * through L10n, so they follow the strings table, while names given by the owner are returned
 * untouched.
 */
#include "foundation/DisplayNames.h"

#include "foundation/DeviceType.h"
#include "foundation/L10n.h"
#include "foundation/TextUtilities.h"
#include "foundation/driverchecks/ContainerFormat.h"
#include "platform/oslog/Immortal.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

namespace quiven {

namespace {

// Returns a reference into the caller's record, or to a lasting empty value when there is no
// record, so callers test one optional instead of two. The result must not be used after fwinfo is
// gone.
const std::optional<QvnInfo>& identity(const std::optional<LogFWInfo>& fwinfo)
{
    static const platform::oslog::Immortal<std::optional<QvnInfo>> none;
    return fwinfo ? fwinfo->qvn : (*none);
}

std::string dorvexName() { return L10n::text("PRODUCT_NAME_DORVEX", "Dorvex", ""); }
std::string tessukName() { return L10n::text("PRODUCT_NAME_TESSUK", "Tessuk", ""); }

}  // namespace

const std::string& invalidGUID()
{
    // 16, 6 and 10 F's, as the all-ones GUID is written.
    static const platform::oslog::Immortal<std::string> guid("FFFFFFFFFFFFFFFF-FFFFFF-FFFFFFFFFF");
    return *guid;
}

std::string deviceName(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                       std::string_view fguid)
{
    if (hwconf && hwconf->name && *hwconf->name != "Untitled")
        return *hwconf->name;
    if (const auto& qvn = identity(fwinfo); qvn && qvn->platform) {
        // Compared with case, unlike in productName: "Quiven-Dorvex" falls through to the untitled
        // form here but is named there.
        if (*qvn->platform == "quiven-dorvex")
            return dorvexName();
        if (*qvn->platform == "quiven-tessuk")
            return tessukName();
    }
    return L10n::text("DEVICE_NAME_UNTITLED", "Untitled-%@", "untitled device", {prefixCharacters(fguid, 5)});
}

std::string containerName(const std::optional<NSInfo>& nsinfo, std::string_view guid)
{
    if (nsinfo && nsinfo->name && !nsinfo->name->empty())
        return *nsinfo->name;
    return L10n::text("CONTAINER_NAME_UNTITLED", "Untitled-%@", "untitled container", {prefixCharacters(guid, 5)});
}

std::string productName(const std::optional<LogFWInfo>& fwinfo)
{
    std::string product = L10n::text("PRODUCT_ELEMENT_UNKNOWN", "Unknown", "unknown product element");
    std::string capacity;
    if (const auto& qvn = identity(fwinfo); qvn && qvn->platform && qvn->model) {
        // An unknown family keeps the word "Unknown", yet the capacity is still read from the
        // model below.
        switch (deviceTypeFromModel(*qvn->platform)) {
        case DeviceType::dorvex: product = dorvexName(); break;
        case DeviceType::tessuk: product = tessukName(); break;
        case DeviceType::unknown: break;
        }
        const std::string& model = *qvn->model;
        // Walks the pieces between hyphens and keeps the last that is not empty: "AB-12-4T-" gives
        // "4T". When no hyphen is left, end is the text's size, so start moves past it and the
        // loop stops.
        for (size_t start = 0; start <= model.size();) {
            size_t end = model.find('-', start);
            if (end == std::string::npos)
                end = model.size();
            if (end > start)
                capacity = model.substr(start, end - start);
            start = end + 1;
        }
    }
    return L10n::text("PRODUCT_NAME_FMT", "%@ %@", "product name and capacity", {product, capacity});
}

std::string protectionName(int64_t layoutFactor)
{
    // The range is tested before the cast, because narrowing would wrap: 256 would become 0 and be
    // shown as that format.
    if (layoutFactor >= 0 && layoutFactor <= 255)
        if (auto format = containerFormatFromRawValue(static_cast<uint8_t>(layoutFactor)))
            return displayName(*format);
    return L10n::text("PROTECTION_OTHER", "LF = %u", "", {layoutFactor});
}

std::optional<std::string> firmwareVersion(const std::optional<LogFWInfo>& fwinfo)
{
    const auto& qvn = identity(fwinfo);
    if (!qvn || !qvn->version)
        return std::nullopt;
    // Digits in the Unicode sense, as the platform's regular expressions read "\d".
    static const platform::oslog::Immortal<QRegularExpression> pattern(QStringLiteral("\\d+\\-\\d+\\.\\d+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern->isValid())
        return std::nullopt;
    QRegularExpressionMatch match = pattern->match(QString::fromStdString(*qvn->version));
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern admits exactly one hyphen, so the replacement touches just the one between the
    // first two numbers.
    return match.captured(0).replace('-', '.').toStdString();
}

}  // namespace quiven
