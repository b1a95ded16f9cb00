// The desktop application's reading of a hand-over notification's user info, which any process of
// the session can post: a user info of any keys, kinds and values is built from the bytes, and a
// reading it accepts must hold exactly the values that were posted.
#include "handoff/HandoffNotification.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the input bytes into a notification name and a user info map, has them decoded, and aborts
// when an accepted reading differs from what the map holds. Reader hands out the bytes front to
// back, and key() and value() draw from the same one, so an input gives the same map on each run.
// A refused map ends the run without further checks. An accepted one is compared field by field,
// then posted again in the sender's own types and decoded a second time.
struct Reader {
    const uint8_t* data;
    size_t size;
    // Gives 0 once the input is used up, so the choices made from it stay defined: value() then
    // yields a false bool.
    uint8_t byte() { return size ? (--size, *data++) : 0; }
    QByteArray bytes(size_t n)
    {
        // Cut to what is left, so `data` never moves past the end; the caller may get fewer bytes
        // than it asked for.
        n = std::min(n, size);
        QByteArray out(reinterpret_cast<const char*>(data), qsizetype(n));
        data += n;
        size -= n;
        return out;
    }
    template <typename T>
    T raw()
    {
        // Zeroed first because bytes() may return fewer than sizeof(T); the bytes not copied stay
        // zero.
        T value{};
        const QByteArray b = bytes(sizeof(T));
        std::memcpy(&value, b.constData(), size_t(b.size()));
        return value;
    }
};

QVariant value(Reader& in)
{
    // The remainder picks the kind: a byte of 25 gives 11, a string, whose length is then drawn
    // from the next byte.
    switch (in.byte() % 14) {
    case 0: return QVariant(bool(in.byte() & 1));
    case 1: return QVariant(in.raw<int>());
    case 2: return QVariant(in.raw<uint>());
    case 3: return QVariant(in.raw<qlonglong>());
    case 4: return QVariant(in.raw<qulonglong>());
    case 5: return QVariant(in.raw<double>());
    case 6: return QVariant(in.raw<float>());
    case 7: return QVariant::fromValue(in.raw<short>());
    case 8: return QVariant::fromValue(in.raw<ushort>());
    case 9: return QVariant::fromValue(in.raw<uchar>());
    case 10: return QVariant::fromValue(static_cast<signed char>(in.byte()));
    case 11: return QVariant(QString::fromUtf8(in.bytes(in.byte() % 64)));
    case 12: return QVariant(in.bytes(in.byte() % 16));
    default: return QVariant(QVariantList{QVariant(int(in.byte()))});
    }
}

QString key(Reader& in)
{
    static const QString known[] = {quiven::handoffNotificationFGUIDKey(), quiven::handoffNotificationCntlidKey(),
                                    quiven::handoffNotificationLidKey(), quiven::handoffNotificationCodeKey()};
    // Four of six remainders give a key the decoder looks for, so that maps it can accept turn up
    // often. For example 8 gives known[2], 10 the null string, and 11 a free key of up to 15
    // bytes.
    const uint8_t k = in.byte();
    if (k % 6 < 4)
        return known[k % 6];
    if (k % 6 == 4)
        return QString();
    return QString::fromUtf8(in.bytes(in.byte() % 16));
}

// The number the user info holds under the key, when it is one that represents the decoded value.
bool holds(const QVariantMap& info, const QString& key, uint64_t decoded)
{
    bool ok = false;
    const QVariant v = info.value(key);
    // Compared as floating point, since a conversion to an integer would lose the fraction: 2.5
    // must not pass for 2 or 3. A NaN equals nothing and so never holds.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return v.toDouble() == double(decoded);
    // A missing key gives an invalid variant, for which `ok` is false. A string of digits converts
    // too, so this compares the value and not the kind.
    const qulonglong n = v.toULongLong(&ok);
    return ok && n == decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const uint8_t head = in.byte();
    const QString name = head & 1 ? quiven::handoffNotificationName() : QString::fromUtf8(in.bytes(in.byte() % 32));
    QVariantMap info;
    // The low bit of `head` chose the name and the rest is the entry count: 7 means the expected
    // name and up to three entries. The loop stops early when the bytes run out.
    for (int entries = head >> 1; entries > 0 && in.size > 0; --entries) {
        // Drawn in a statement of its own, because the order in which two arguments of one call
        // are evaluated is not fixed. A repeated key replaces the earlier value, so `info` holds
        // the last one.
        const QString k = key(in);
        info.insert(k, value(in));
    }

    const auto decoded = quiven::decodeHandoffNotification(name, info);
    if (!decoded)
        return 0;
    if (name != quiven::handoffNotificationName())
        std::abort();
    const QVariant fguid = info.value(quiven::handoffNotificationFGUIDKey());
    // The kind is tested as well, since toString() would also turn a number into text.
    if (fguid.typeId() != QMetaType::QString || fguid.toString().toStdString() != decoded->fguid)
        std::abort();
    if (!holds(info, quiven::handoffNotificationCntlidKey(), decoded->cntlid) ||
        !holds(info, quiven::handoffNotificationLidKey(), decoded->lid) ||
        !holds(info, quiven::handoffNotificationCodeKey(), decoded->code))
        std::abort();

    // What the status application posts for these values is read back as the same values.
    const QVariantMap posted{
        {quiven::handoffNotificationFGUIDKey(), QString::fromStdString(decoded->fguid)},
        {quiven::handoffNotificationCntlidKey(), QVariant::fromValue<ushort>(decoded->cntlid)},
        {quiven::handoffNotificationLidKey(), QVariant::fromValue<uchar>(decoded->lid)},
        {quiven::handoffNotificationCodeKey(), QVariant::fromValue<uint>(decoded->code)},
    };
    // The posted map holds the numbers as ushort, uchar and uint, so a decoded value too wide for
    // its type would come back changed: a lid of 300 would return as 44.
    const auto again = quiven::decodeHandoffNotification(name, posted);
    if (!again || again->fguid != decoded->fguid || again->cntlid != decoded->cntlid || again->lid != decoded->lid ||
        again->code != decoded->code)
        std::abort();
    return 0;
}
