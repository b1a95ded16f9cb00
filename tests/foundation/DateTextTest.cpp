// Points in time as the windows write them: the locale's medium date and short time. Noon UTC
// keeps the date the same in every time zone the tests may run in.
#include "foundation/DateText.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr int64_t kNoon = 1797508800;  // 17 December 2026, 12:00 UTC

class DateTextTest : public ::testing::Test {
protected:
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(DateTextTest, MediumDateThenShortTimeWithoutSeconds)
{
    struct Case {
        const char* locale;
        const char* datePrefix;
    };
    const Case cases[] = {{"de_DE", "17. Dez. 2026, "}, {"en_US", "Dec 17, 2026, "}, {"C", "17 Dec 2026, "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const std::string text = quiven::mediumDateShortTimeText(kNoon);
        EXPECT_EQ(text.rfind(c.datePrefix, 0), 0u) << text;
        EXPECT_FALSE(QRegularExpression(QStringLiteral("\\d:\\d\\d[:.]\\d\\d")).match(QString::fromStdString(text)).hasMatch())
            << text;
        EXPECT_EQ(text, quiven::mediumDateShortTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(kNoon))));
    }
}

}  // namespace
