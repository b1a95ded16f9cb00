// The onboarding's firmware options against the mock cloud's catalogue and the in-process
// stand-in's factory-new devices: the newest selected entry, by the version grammar or by text,
// an image downloaded before offered for install, and the failures.
#include "OnboardingCloudFixture.h"

#include "json/Json.h"
#include "foundation/logs/AppFolders.h"
#include "platform/oslog/OSLog.h"
#include "support/MockEnvironments.h"
#include "update/UpdateProduct.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using nlohmann::json;
using quiven::FirmwareUpdateOption;
using quiven::OnboardingManagerError;

namespace {

namespace fs = std::filesystem;

// The expected line goes on after this text with a description of the error.
constexpr const char* kPrefix = "Firmware update cloud check failed during onboarding: ";

// The catalogue keeps name and version apart. The full version joins them: "quiven-dorvex" and
// "1-10.0-6000" become "quiven-dorvex-1-10.0-6000+R".
json image(const std::string& version, const std::string& tag)
{
    return {{"image_name", "quiven-dorvex"}, {"image_version", version}, {"tags", {tag}}};
}

class OnboardingFirmwareOptions : public OnboardingFactoryFixture {
protected:
    static void SetUpTestSuite()
    {
        // Static, since the derived suite runs this set-up again and must get the same folder. The
        // variable is set before the base set-up, so that whatever is started there already finds
        // it.
        static const std::string support = quiven::test::temporaryFolder("qv-onboarding-firmware-support");
        setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
        OnboardingFactoryFixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        OnboardingFactoryFixture::SetUp();
        // A fatal failure in the base set-up returns just from that function, so it is checked
        // here before the client is used.
        if (HasFatalFailure())
            return;
        // An image stored by an earlier test would turn the offered download into an install.
        fs::remove_all(folder());
        // The product is taken from the device's firmware record, so the options can't be asked
        // for until the client has one.
        ASSERT_TRUE(waitUntil([&] { return client->getFWInfoForDevice(kNewDorvex).has_value(); }));
        queue(kNewDorvex, quiven::DeviceType::dorvex);
    }
    void TearDown() override
    {
        // Empties the catalogue while the fixture is still up, so no images are carried over to
        // the next test.
        publish({});
        OnboardingFactoryFixture::TearDown();
    }

    static void publish(const std::vector<json>& images)
    {
        auto answer = mock().control({{"op", "images"}, {"images", json(images)}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    static fs::path folder() { return *quiven::updateDirectory(quiven::UpdateProduct::folderName(kNewDorvex)); }
    std::expected<std::vector<FirmwareUpdateOption>, quiven::LocalizedError> options()
    {
        return run(onboarding->firmwareUpdateOptionsForCurrentDevice());
    }
    // Whether the catalogue check selected both versions (its decision line names them).
    static bool selectedBoth(const platform::oslog::ScopedCapture& capture, const std::string& a, const std::string& b)
    {
        // Both versions must stand in the same record; two separate lines that name one each don't
        // count.
        for (const auto& r : capture.records())
            if (r.message.find("Update selected for") != std::string::npos && r.message.find(a) != std::string::npos &&
                r.message.find(b) != std::string::npos)
                return true;
        return false;
    }
    // The one option offered; fails the test without exactly one.
    FirmwareUpdateOption only()
    {
        auto offered = options();
        EXPECT_TRUE(offered.has_value()) << offered.error().localizedDescription();
        EXPECT_EQ(offered ? offered->size() : 0u, 1u);
        // The checks above don't leave the function, so an empty option is returned when there is
        // nothing to read.
        return offered && !offered->empty() ? offered->front() : FirmwareUpdateOption{};
    }
};

// The same device in its recovery firmware, which the catalogue offers every image.
class OnboardingRecoveryFirmwareOptions : public OnboardingFirmwareOptions {
protected:
    json testScenario() const override
    {
        // Changes one field of the first device and keeps the rest of the factory scenario, so
        // both suites differ in nothing else.
        json s = factoryScenario();
        s["devices"][0]["slot"] = 0;
        return s;
    }
};

}  // namespace

TEST_F(OnboardingFirmwareOptions, NothingSelectedOffersNothing)
{
    publish({image("1-5.0-4000", "official")});  // older than the device's 1.6.0
    auto offered = options();
    // Finding no newer image is a success with an empty list, not an error.
    ASSERT_TRUE(offered.has_value()) << offered.error().localizedDescription();
    EXPECT_TRUE(offered->empty());
}

TEST_F(OnboardingFirmwareOptions, TheNewestByTheVersionGrammarIsOffered)
{
    // The two orders disagree here: by number 10 is above 9, but as text "1-9" comes after "1-10".
    // Offering 1.10.0 therefore shows that the parts are compared as numbers.
    publish({image("1-9.0-6000", "beta"), image("1-10.0-6000", "official")});
    platform::oslog::ScopedCapture capture;
    const FirmwareUpdateOption option = only();
    // Shows that both images passed the selection, since otherwise the single option would say
    // nothing about how they are ordered.
    EXPECT_TRUE(selectedBoth(capture, "quiven-dorvex-1-9.0-6000+R", "quiven-dorvex-1-10.0-6000+R"));
    EXPECT_EQ(option.version, "quiven-dorvex-1-10.0-6000+R");
    EXPECT_EQ(option.id, option.version);
    ASSERT_TRUE(std::holds_alternative<FirmwareUpdateOption::Download>(option.source));
    EXPECT_EQ(quiven::fullVersion(std::get<FirmwareUpdateOption::Download>(option.source).metadata), option.version);
}

TEST_F(OnboardingFirmwareOptions, AStoredImageIsOfferedForInstall)
{
    publish({image("1-10.0-6000", "official")});
    // Asked for first as a download, because the folder and file name of the stored image are made
    // from this catalogue entry.
    const FirmwareUpdateOption download = only();
    ASSERT_TRUE(std::holds_alternative<FirmwareUpdateOption::Download>(download.source));
    const quiven::FirmwareAPIMetadata entry = std::get<FirmwareUpdateOption::Download>(download.source).metadata;
    const std::string file = download.version + ".qvfw";
    const fs::path dir = folder() / quiven::UpdateProduct::imageFolderName(entry);
    fs::create_directories(dir);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the options are read again.
    std::ofstream(dir / file) << "image";

    // Without its catalogue record beside it: the file's name.
    FirmwareUpdateOption install = only();
    ASSERT_TRUE(std::holds_alternative<FirmwareUpdateOption::Install>(install.source));
    EXPECT_EQ(std::get<FirmwareUpdateOption::Install>(install.source).file, dir / file);
    // With no record to read, the version is the bare file name, including its ".qvfw" ending;
    // with the record below, the ending is gone.
    EXPECT_EQ(install.version, file);
    EXPECT_EQ(install.id, file);

    // With it: the record's version.
    std::ofstream(dir / quiven::UpdateProduct::metadataFileName()) << quiven::json::encode(entry);
    install = only();
    ASSERT_TRUE(std::holds_alternative<FirmwareUpdateOption::Install>(install.source));
    EXPECT_EQ(install.version, "quiven-dorvex-1-10.0-6000+R");
    EXPECT_EQ(install.id, install.version);
}

TEST_F(OnboardingFirmwareOptions, AFailingCheckIsOneLineAndItsOwnError)
{
    publish({image("1-10.0-6000", "official")});
    // The image is published, so the failing list of versions is what stops the check, not an
    // empty catalogue.
    inject({{"route", "GET /firmware/v1/firmware/image/quiven-dorvex/versions"}, {"kind", "status"}, {"status", 500},
            {"error_class", "InternalError"}, {"count", -1}});
    platform::oslog::ScopedCapture capture;
    auto offered = options();
    ASSERT_FALSE(offered.has_value());
    // The caller gets the onboarding's own error; the cause goes to the log line.
    EXPECT_TRUE(offered.error().is(OnboardingManagerError(OnboardingManagerError::firmwareUpdateCheckFailed)));
    size_t lines = 0;
    for (const auto& r : capture.records())
        if (r.message.find("[onboarding] ") != std::string::npos) {
            ++lines;
            EXPECT_NE(r.message.find(std::string("[onboarding] ") + kPrefix), std::string::npos) << r.message;
            // The line must be longer than its prefix, so that a cause follows it.
            EXPECT_GT(r.message.size(), r.message.find(kPrefix) + std::string(kPrefix).size()) << r.message;
        }
    EXPECT_EQ(lines, 1u);
}

TEST_F(OnboardingFirmwareOptions, WithoutADeviceOrAProduct)
{
    // Removes the device queued by the set-up, so there is no current device.
    onboarding->setDeviceSetup({});
    auto none = options();
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is(OnboardingManagerError(OnboardingManagerError::currentDeviceUnavailable)));

    // A queued device the driver client does not know: no firmware record, so no product.
    queue("5A10C3E2D4B600FF-00A0B1-0000DE00FF", quiven::DeviceType::dorvex);
    // Counts requests from here, to show that a device without a product is turned down before the
    // catalogue is asked.
    mark();
    auto unknown = options();
    ASSERT_FALSE(unknown.has_value());
    EXPECT_TRUE(unknown.error().is(OnboardingManagerError(OnboardingManagerError::firmwareUpdateUnavailable)));
    EXPECT_TRUE(sentUnder("/firmware/").empty());
}

TEST_F(OnboardingRecoveryFirmwareOptions, VersionsOfDifferentLengthsAreOrderedByText)
{
    // 1.4.0.1 has five parts, 1.10.0 four: no numeric order, so the greater text comes first.
    // The catalogue lists 1.10.0 first.
    publish({image("1-10.0-6000", "support"), image("1-4.0.1-6000", "official")});
    platform::oslog::ScopedCapture capture;
    EXPECT_EQ(only().version, "quiven-dorvex-1-4.0.1-6000+R");
    EXPECT_TRUE(selectedBoth(capture, "quiven-dorvex-1-4.0.1-6000+R", "quiven-dorvex-1-10.0-6000+R"));
}
