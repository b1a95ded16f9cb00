// The distributed notification by which the status application relays a hand-over event to the
// desktop application: its name, the keys of its user info, and the reading of that user info.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

namespace quiven {

// "com.quiven.handoff".
const QString& handoffNotificationName();
// "fguid" (text), "cntlid" (unsigned 16-bit), "lid" (unsigned 8-bit), "code" (unsigned 32-bit).
const QString& handoffNotificationFGUIDKey();
const QString& handoffNotificationCntlidKey();
const QString& handoffNotificationLidKey();
const QString& handoffNotificationCodeKey();

struct HandoffNotification {
    std::string fguid;
    uint16_t cntlid = 0;
    uint8_t lid = 0;
    uint32_t code = 0;
};

// The four values when the name is handoffNotificationName() and the user info holds all four
// keys, "fguid" as text and each of the others as a number of any numeric kind that its unsigned
// width represents exactly (3, 3u, 3.0; not 70000 for cntlid, not -1, not 2.5, not "3", not a
// Boolean); none otherwise.
std::optional<HandoffNotification> decodeHandoffNotification(const QString& name, const QVariantMap& userInfo);

}  // namespace quiven
