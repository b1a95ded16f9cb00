#include "foundation/DateText.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

namespace quiven {

namespace {

// Qt has no medium style: the long date with its weekday taken out and its month name shortened.
QString mediumDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("dddd[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The platform's short time never shows seconds; Qt's short form of the C locale does.
QString shortTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression(QStringLiteral("[:.]ss")));
    return format;
}

}  // namespace

std::string mediumDateShortTimeText(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QLocale locale;
    return (locale.toString(local.date(), mediumDateFormat(locale)) + QStringLiteral(", ") +
            locale.toString(local.time(), shortTimeFormat(locale)))
        .toStdString();
}

std::string mediumDateShortTimeText(int64_t secondsSince1970)
{
    return mediumDateShortTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(secondsSince1970)));
}

}  // namespace quiven
