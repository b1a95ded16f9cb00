/*
 * Checks what Logger hands to the system log: the message with its prefix, the type, the category
 * and the subsystem. The tests write through Logger::shared() while a ScopedCapture is alive and
 * then compare the records it took. The LogCategory given by the caller shows up only in brackets
 * in the message, while the record's own category stays "default". The test that installs a main
 * bundle does so in a child process.
 */
#include "foundation/logger/Logger.h"
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quiven;
using platform::oslog::ScopedCapture;
using platform::oslog::Type;

TEST(LogCategory, RawValuesInOrderAndExactConstruction)
{
    // Compared index by index, so the order counts as well as the names: a category that is added,
    // moved or renamed must be changed here too.
    const char* expected[] = {"default", "general",        "scanner", "accountManager", "epd",        "syncManager",
                              "kelvora", "localDataStore", "appClip", "watchlist",      "onboarding", "updateProduct"};
    ASSERT_EQ(allLogCategories().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rawValue(allLogCategories()[i]), expected[i]);
        EXPECT_EQ(logCategory(expected[i]), allLogCategories()[i]);
    }
    // The lookup neither trims nor folds case, so "general " and "EPD" name no category, and the
    // empty text does not fall back to "default".
    for (const char* wrong : {"General", "EPD", "general ", " epd", "", "Default"})
        EXPECT_EQ(logCategory(wrong), std::nullopt) << wrong;
}

TEST(Logger, PrefixesTypesAndTheDefaultCategory)
{
    struct Case {
        // A pointer to member lets one loop run the five methods, which share this signature.
        void (Logger::*op)(std::string_view, LogCategory) const;
        Type type;
        const char* text;
    };
    // The first three differ only in type. Errors get a stop sign (U+1F6D1) and warnings a warning
    // sign (U+26A0 U+FE0F), written here as UTF-8 bytes. A warning has the Info type, so its sign
    // is what sets it apart from logInfo.
    const Case cases[] = {
        {&Logger::log, Type::Default, "[epd] Widget ptr is nil"},
        {&Logger::logInfo, Type::Info, "[epd] Widget ptr is nil"},
        {&Logger::logDebug, Type::Debug, "[epd] Widget ptr is nil"},
        {&Logger::logError, Type::Error, "\xF0\x9F\x9B\x91 [epd] Widget ptr is nil"},
        {&Logger::logWarning, Type::Info, "\xE2\x9A\xA0\xEF\xB8\x8F [epd] Widget ptr is nil"},
    };
    for (const Case& c : cases) {
        ScopedCapture capture;
        (Logger::shared().*c.op)("Widget ptr is nil", LogCategory::epd);
        auto records = capture.records();
        // Stops the test here if nothing was captured, as the lines below index the first record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.text);
        EXPECT_EQ(records[0].type, c.type);
        EXPECT_EQ(records[0].category, "default");
        // No bundle identifier is installed in this test program.
        EXPECT_EQ(records[0].subsystem, "com.quiven");
    }
}

TEST(Logger, EmptyMessagesAndFormatDirectivesAreWrittenLiterally)
{
    ScopedCapture capture;
    Logger::shared().log("", LogCategory::general);
    // Used as a format, this text would make %s and %n take arguments that were never passed. It
    // has to come back byte for byte.
    Logger::shared().logError("100% done %s %@ %{public}@ %n", LogCategory::kelvora);
    Logger::shared().log("x", LogCategory::default_);
    auto records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    // An empty message still makes a record, with the prefix and its trailing space.
    EXPECT_EQ(records[0].message, "[general] ");
    EXPECT_EQ(records[1].message, "\xF0\x9F\x9B\x91 [kelvora] 100% done %s %@ %{public}@ %n");
    EXPECT_EQ(records[2].message, "[default] x");
    for (const auto& r : records)
        EXPECT_EQ(r.category, "default");
}

TEST(Logger, OnlyErrorsCarryTheErrorType)
{
    ScopedCapture capture;
    Logger::shared().logWarning("w", LogCategory::general);
    Logger::shared().logError("e", LogCategory::general);
    Logger::shared().logInfo("i", LogCategory::general);
    int errors = 0;
    for (const auto& r : capture.records())
        errors += r.type == Type::Error;
    EXPECT_EQ(errors, 1);
}

TEST(Logger, SubsystemIsTheBundleIdentifierWhenThereIsOne)
{
    // Runs in a child because the installed bundle would stay for the whole process, and the
    // prefix test expects the "com.quiven" used when there is none.
    EXPECT_EXIT(
        {
            platform::bundle::installMain({"com.quiven.utility", nlohmann::json::object(), "", ""});
            ScopedCapture capture;
            Logger::shared().log("hello", LogCategory::watchlist);
            auto records = capture.records();
            std::exit(records.size() == 1 && records[0].subsystem == "com.quiven.utility" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
