/*
 * Turns a notification's name and user info back into four typed values. The name is tested first,
 * then the text value; the three numbers then go through one shared check, each with the limit of
 * its field's width, so the narrowing casts at the end lose nothing. The posting side builds its
 * user info with the same key functions.
 */
#include "handoff/HandoffNotification.h"

#include <QtCore/QMetaType>

#include <cmath>
#include <limits>

namespace quiven {

namespace {

// The value when it is a number that fits exactly into [0, max].
std::optional<uint64_t> unsignedValue(const QVariant& value, uint64_t max)
{
    // The stored type decides, not whether Qt could convert: toLongLong would also turn the text
    // "3" or a Boolean into a number, and the default case refuses both. An absent key arrives as
    // an invalid QVariant and ends there too.
    switch (value.typeId()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong v = value.toLongLong();
        // Without the sign test -1 would become 2^64 - 1, which only a smaller max would refuse.
        if (v < 0 || static_cast<uint64_t>(v) > max)
            return std::nullopt;
        return static_cast<uint64_t>(v);
    }
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        if (v > max)
            return std::nullopt;
        return static_cast<uint64_t>(v);
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double v = value.toDouble();
        // These tests must precede the cast, which is undefined for a NaN or a double out of
        // range. With max 65535, 3.0 gives 3, while 2.5 fails because floor gives 2.
        if (!std::isfinite(v) || v < 0 || v > static_cast<double>(max) || std::floor(v) != v)
            return std::nullopt;
        return static_cast<uint64_t>(v);
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

// Each made once, on first use.
const QString& handoffNotificationName() { static const QString text = QStringLiteral("com.quiven.handoff"); return text; }
const QString& handoffNotificationFGUIDKey() { static const QString text = QStringLiteral("fguid"); return text; }
const QString& handoffNotificationCntlidKey() { static const QString text = QStringLiteral("cntlid"); return text; }
const QString& handoffNotificationLidKey() { static const QString text = QStringLiteral("lid"); return text; }
const QString& handoffNotificationCodeKey() { static const QString text = QStringLiteral("code"); return text; }

std::optional<HandoffNotification> decodeHandoffNotification(const QString& name, const QVariantMap& userInfo)
{
    if (name != handoffNotificationName())
        return std::nullopt;
    const auto fguid = userInfo.find(handoffNotificationFGUIDKey());
    if (fguid == userInfo.end() || fguid->typeId() != QMetaType::QString)
        return std::nullopt;
    const auto cntlid = unsignedValue(userInfo.value(handoffNotificationCntlidKey()), std::numeric_limits<uint16_t>::max());
    const auto lid = unsignedValue(userInfo.value(handoffNotificationLidKey()), std::numeric_limits<uint8_t>::max());
    const auto code = unsignedValue(userInfo.value(handoffNotificationCodeKey()), std::numeric_limits<uint32_t>::max());
    // This tests presence, not value: an optional that holds 0 passes.
    if (!cntlid || !lid || !code)
        return std::nullopt;
    return HandoffNotification{fguid->toString().toStdString(), static_cast<uint16_t>(*cntlid),
                               static_cast<uint8_t>(*lid), static_cast<uint32_t>(*code)};
}

}  // namespace quiven
