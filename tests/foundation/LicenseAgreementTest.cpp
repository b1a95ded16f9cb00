// The licence-agreement record: its stored form and the rule that decides acceptance.
#include "foundation/ProcessFolder.h"
#include "foundation/app/LicenseAgreement.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/preferences/Preferences.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

class License : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sets the folder before resetDefaults() touches the defaults, so the record is kept in
        // this process's own directory.
        processFolder();
        Preferences::resetDefaults();
    }
    void TearDown() override { Preferences::resetDefaults(); }
    static void store(const std::string& text)
    {
        // Writes the bytes as given, without going through recordAcceptance(), so that a test can
        // store records which that method would not produce.
        Preferences::quivenLicenseAgreement().setWrappedValue(Preferences::Data(text.begin(), text.end()));
    }
};

}  // namespace

TEST_F(License, RecordedAcceptanceIsTheCurrentVersionOnThisHost)
{
    EXPECT_FALSE(LicenseAgreement::isAccepted());
    Date now = *fromRfc3339("2024-05-01T12:30:45.678Z");
    LicenseAgreement::recordAcceptance(now);
    EXPECT_TRUE(LicenseAgreement::isAccepted());
    auto data = Preferences::quivenLicenseAgreement().wrappedValue();
    ASSERT_TRUE(data);
    auto stored = nlohmann::json::parse(data->begin(), data->end());
    // The date is kept in whole seconds: the .678 given above is dropped.
    EXPECT_EQ(stored, (nlohmann::json{{"host", hostSerialNumber()}, {"date", "2024-05-01T12:30:45Z"}, {"version", "1.0"}}));
    Preferences::resetDefaults();
    EXPECT_FALSE(LicenseAgreement::isAccepted());
}

TEST_F(License, OnlyVersionOneZeroIsAccepted)
{
    // The two flags tell apart two kinds of refusal: a record that can be read but has another
    // version is refused silently, while one that cannot be read is also logged.
    struct Case {
        std::string data;
        bool accepted;
        bool logged;
    } cases[] = {
        {R"({"host":"another Mac","date":"2023-01-02T03:04:05Z","version":"1.0"})", true, false},
        {R"({"version":"1.0","date":"2023-01-02T03:04:05+02:00","host":""})", true, false},
        {R"({"host":"h","date":"2023-01-02T03:04:05Z","version":"1.0.1"})", false, false},
        {R"({"host":"h","date":"2023-01-02T03:04:05Z","version":"1.00"})", false, false},
        {R"({"host":"h","version":"1.0"})", false, true},
        {R"({"host":"h","date":"2023-01-02T03:04:05.250Z","version":"1.0"})", false, true},
        {R"({"host":"h","date":"2023-01-02","version":"1.0"})", false, true},
        {R"({"host":1,"date":"2023-01-02T03:04:05Z","version":"1.0"})", false, true},
        {"not json", false, true},
    };
    for (const auto& c : cases) {
        store(c.data);
        platform::oslog::ScopedCapture capture;
        EXPECT_EQ(LicenseAgreement::isAccepted(), c.accepted) << c.data;
        bool logged = false;
        // The search starts at position 0 and must match there, so this asks whether the message
        // begins with the prefix. The rest of the message is left open.
        for (const auto& r : capture.records())
            logged = logged || r.message.rfind("invalid license from data: ", 0) == 0;
        EXPECT_EQ(logged, c.logged) << c.data;
    }
}
