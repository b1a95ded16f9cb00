// The update check against the in-process stand-in and the mock cloud, with a user interface
// that records what it is told: stored images first and without the catalogue, then every device
// and the application in turn, each decision logged, failures ending the run, notifications.
#include "DeviceIdentityFixture.h"

#include "cloud/core/CloudAPIError.h"
#include "deviceapi/UserInterface.h"
#include "platform/bundle/Bundle.h"
#include "platform/usernotifications/NotificationCenter.h"
#include "support/ProcessEventsUntil.h"
#include "update/Update.h"

#include "foundation/logs/AppFolders.h"
#include "security/KeychainItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace un = platform::usernotifications;
using nlohmann::json;
using quiven::FirmwareAPIImageName;
using quiven::UpdateError;
using quiven::UpdateProduct;
using quiven::UpdateType;

// The versions the tests take as running. The suite installs this one in the main bundle; the
// client reads the other two from the devices. Candidates are chosen around them: for dorvex at
// 2-1.7-4120, 2-1.8-4200 is newer and 2-1.6-4000 older.
constexpr const char* kAppVersion = "quiven-macOS-1.4.0-100+R";
constexpr const char* kDorvexVersion = "quiven-dorvex-2-1.7-4120+R";
constexpr const char* kTessukVersion = "quiven-tessuk-1-3.2-2031+R";

// What the check told the interface, and when its completion ran, in order.
class RecordingInterface : public quiven::UserInterface {
public:
    // One list holds the interface calls and the completion together, so their order can be
    // compared. Products are filled in for "available", error and notify for "failed".
    struct Event {
        std::string what;  // "completion", "available", "failed"
        std::vector<UpdateProduct> products;
        std::optional<UpdateError> error;
        bool notify = false;
    };

    void passwordEntryNeeded(quiven::StoragePasswordState, const std::string&, const std::string&, bool,
                             PasswordCompletion completion) override
    {
        // Answers with cancel at once, so nothing waits for a password to be typed.
        completion(quiven::ModalResponse::cancel, std::nullopt, false);
    }
    void faultsReported(const std::string&, const std::optional<quiven::FaultDictionary>&) override {}
    quiven::ModalResponse confirmDisconnect(const std::optional<quiven::LogHWConf>&,
                                            const std::optional<quiven::LogFWInfo>&, const std::string&) override
    {
        return quiven::ModalResponse::alertFirstButtonReturn;
    }
    quiven::ModalResponse confirmDaisyChain(const std::optional<quiven::LogHWConf>&,
                                            const std::optional<quiven::LogFWInfo>&, const std::string&) override
    {
        return quiven::ModalResponse::alertFirstButtonReturn;
    }
    void disconnectFinished(const std::optional<quiven::LogHWConf>&, const std::optional<quiven::LogFWInfo>&,
                            const std::string&, const std::optional<quiven::LocalizedError>&) override
    {
    }
    void updatesAvailable(const std::vector<UpdateProduct>& products,
                          const std::shared_ptr<quiven::DriverClient>&) override
    {
        add({"available", products, std::nullopt, false});
    }
    void updateCheckFailed(bool notify, const UpdateError& error) override { add({"failed", {}, error, notify}); }

    void add(Event e)
    {
        std::lock_guard l(m_);
        events_.push_back(std::move(e));
    }
    // Returns a copy made under the lock, so a test can walk through it while further events
    // arrive.
    std::vector<Event> events() const
    {
        std::lock_guard l(m_);
        return events_;
    }
    std::vector<std::string> order() const
    {
        std::vector<std::string> out;
        for (const auto& e : events())
            out.push_back(e.what);
        return out;
    }

private:
    mutable std::mutex m_;
    std::vector<Event> events_;
};

// A catalogue entry as the mock takes it. The version goes in without the build suffix: 2-1.8-4200
// for dorvex turns up in the log as quiven-dorvex-2-1.8-4200+R with the file name
// quiven-dorvex-2-1.8-4200+R.qvfw.
json image(const std::string& name, const std::string& version, std::vector<std::string> tags = {"official"})
{
    return {{"image_name", name}, {"image_version", version}, {"tags", tags}};
}

class UpdateCheck : public DeviceIdentityFixture {
protected:
    static void SetUpTestSuite()
    {
        // The support folder is set before the base class sets up its suite, so whatever starts
        // there already finds the test's folder.
        static const std::string support = quiven::test::temporaryFolder("qv-update-check-support");
        setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
        DeviceIdentityFixture::SetUpTestSuite();
        // The process id in the service name keeps test programs that run at the same time from
        // seeing each other's notifications.
        qputenv("QUIVEN_NOTIFICATION_SERVICE",
                QStringLiteral("com.quiven.test.update.p%1").arg(QCoreApplication::applicationPid()).toUtf8());
        // Changes a copy of the bundle's information and installs it again. The check takes the
        // application's version from there, as the x-quiven-version-app header and the fromVersion
        // of the macOS log lines show.
        platform::bundle::BundleInfo bundle = platform::bundle::main();
        bundle.info["com.quiven.version"] = kAppVersion;
        platform::bundle::installMain(bundle);
        bool granted = false, answered = false;
        // The answer arrives through the event loop, so the suite has to wait for it. Permission
        // has to be granted before the tests that count posted notifications run.
        un::NotificationCenter::current().requestAuthorization(
            un::authorizationAlert | un::authorizationBadge | un::authorizationSound,
            [&](bool g, std::optional<un::NotificationError>) {
                granted = g;
                answered = true;
            });
        ASSERT_TRUE(quiven::test::processEventsUntil([&] { return answered; }));
        ASSERT_TRUE(granted);
    }
    void SetUp() override
    {
        DeviceIdentityFixture::SetUp();
        // Stored images are offered ahead of the catalogue, so one left by an earlier test would
        // change what the next check does. The names go through folderName because a serial may
        // hold characters that a folder name can't.
        for (const auto& name : {std::string(kDorvex), std::string(kTessuk), quiven::hostSerialNumber()})
            fs::remove_all(*quiven::updateDirectory(UpdateProduct::folderName(name)));
        publish({});
        // Notifications outlive a test and awaitPosted counts whatever is there, so old ones have
        // to go first.
        un::NotificationCenter::current().removeAllPendingNotificationRequests();
        un::NotificationCenter::current().removeAllDeliveredNotifications();
        ui = std::make_shared<RecordingInterface>();
        client->setUiDelegate(ui);
        // The client reads the devices' records once it has found them.
        ASSERT_TRUE(quiven::test::processEventsUntil(
            [&] { return client->getFWInfoForDevice(kDorvex) && client->getFWInfoForDevice(kTessuk); },
            std::chrono::seconds(30)));
    }

    static void publish(const std::vector<json>& images)
    {
        // Replaces the whole list instead of adding to it, so publishing an empty list clears the
        // catalogue.
        auto answer = mock().control({{"op", "images"}, {"images", json(images)}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    // Runs a check on the main thread and waits for its completion and its report.
    void check(bool notify)
    {
        completions = 0;
        quiven::Update().checkForUpdates(client, notify, [this] {
            ui->add({"completion", {}, std::nullopt, false});
            ++completions;
        });
        ASSERT_TRUE(quiven::test::processEventsUntil(
            [&] {
                // Both events have to be awaited because their order depends on the outcome: an
                // error is reported before the completion, available products or the lack of them
                // after it.
                const auto o = ui->order();
                return completions > 0 &&
                       std::count(o.begin(), o.end(), "available") + std::count(o.begin(), o.end(), "failed") > 0;
            },
            std::chrono::seconds(60)));
        EXPECT_EQ(completions.load(), 1);
    }
    std::vector<json> catalogueRequests() const { return requests("/firmware/v1/"); }
    std::vector<std::string> identifiersPosted()
    {
        std::vector<std::string> ids;
        bool done = false;
        auto& centre = un::NotificationCenter::current();
        // A notification moves from pending to delivered, so pending is asked first: one that
        // moves between the two questions still turns up in the second list.
        centre.getPendingNotificationRequests([&](std::vector<un::NotificationRequest> pending) {
            for (const auto& r : pending)
                ids.push_back(r.identifier);
            centre.getDeliveredNotifications([&](std::vector<un::Notification> delivered) {
                for (const auto& n : delivered)
                    ids.push_back(n.request.identifier);
                done = true;
            });
        });
        EXPECT_TRUE(quiven::test::processEventsUntil([&] { return done; }));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Waits until that many notifications were added (the sender asks the centre three times).
    std::vector<std::string> awaitPosted(size_t n)
    {
        std::vector<std::string> ids;
        // Asks again on each pass and keeps the latest list. It waits for at least n, so a surplus
        // notification isn't hidden and shows up when the caller compares the whole list.
        EXPECT_TRUE(quiven::test::processEventsUntil([&] { return (ids = identifiersPosted()).size() >= n; }));
        return ids;
    }
    // Puts an image straight into the store, where a finished download would lie, but without a
    // record. It hides the base fixture's store for keychain items, which therefore has to be
    // called with its class name.
    static void store(const std::string& product, const std::string& folder, const std::string& file)
    {
        const fs::path dir = fs::path(*quiven::updateDirectory(UpdateProduct::folderName(product))) / folder;
        fs::create_directories(dir);
        std::ofstream(dir / file) << "image";
    }
    static fs::path productFolder(const std::string& product)
    {
        return *quiven::updateDirectory(UpdateProduct::folderName(product));
    }
    bool logged(const std::string& line) const
    {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& r : capture.records())
            out.push_back(r.message);
        return out;
    }

    std::shared_ptr<RecordingInterface> ui;
    std::atomic<int> completions{0};
    // Built with the test object, so it starts afresh for each test and also holds what SetUp
    // logs.
    platform::oslog::ScopedCapture capture;
};

// The catalogue holds an even newer dorvex, 2-1.9-4300, and an application update, and neither may
// show up: one stored image newer than what is running ends the check before any query. The offer
// has the type install, since nothing is left to download.
TEST_F(UpdateCheck, AStoredNewerImageIsOfferedWithoutAskingTheCatalogue)
{
    store(kDorvex, "2-1.8-4200+R", "quiven-dorvex-2-1.8-4200+R.qvfw");
    store(kTessuk, "1-3.2-2031+R", "quiven-tessuk-1-3.2-2031+R.qvfw");  // what it runs: not newer
    publish({image("quiven-dorvex", "2-1.9-4300"), image("quiven-macOS", "1.9.0-1")});
    check(true);

    EXPECT_EQ(ui->order(), (std::vector<std::string>{"completion", "available"}));
    const auto offered = ui->events().back().products;
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].deviceGUID, kDorvex);
    EXPECT_EQ(offered[0].updateType, UpdateType::install);
    ASSERT_TRUE(offered[0].images);
    ASSERT_EQ(offered[0].images->files.size(), 1u);
    EXPECT_EQ(offered[0].images->files[0].filename(), "quiven-dorvex-2-1.8-4200+R.qvfw");
    EXPECT_TRUE(catalogueRequests().empty());
    // The check prunes as well: the stored tessuk image equals the running version, so it isn't
    // newer and its folder is deleted.
    EXPECT_FALSE(fs::exists(productFolder(kTessuk) / "1-3.2-2031+R"));
    EXPECT_TRUE(logged(std::string("[updateProduct] Downloaded firmware install candidate found: fguid=") + kDorvex +
                       " fromVersion=" + kDorvexVersion + " candidateVersion=quiven-dorvex-2-1.8-4200+R.qvfw decision=update"))
        << ::testing::PrintToString(lines());
    // For a stored image the identifier ends with the file name, extension included; for a single
    // catalogue entry it ends with the version.
    EXPECT_EQ(awaitPosted(1), std::vector<std::string>{std::string("firmware-update-") + kDorvex +
                                                       "-quiven-dorvex-2-1.8-4200+R.qvfw"});
}

// The application's update isn't offered either. Its query goes out under a device's token, so
// without a device the run ends with noDevice before anything is sent.
TEST_F(UpdateCheck, WithoutADeviceNothingIsAsked)
{
    publish({image("quiven-macOS", "1.9.0-1")});
    plug(kDorvex, false);
    plug(kTessuk, false);
    // The client learns of the removal through events; a check started sooner could still find the
    // devices.
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return client->connectedDevices().empty(); }));
    check(false);
    EXPECT_EQ(ui->order(), (std::vector<std::string>{"failed", "completion"}));
    EXPECT_EQ(ui->events().front().error, UpdateError::noDevice());
    EXPECT_TRUE(catalogueRequests().empty());
}

TEST_F(UpdateCheck, EveryDeviceThenTheApplicationIsAskedAndEveryDecisionLogged)
{
    // Chosen so that each product shows something different: dorvex has one newer entry under two
    // tags and an older one, tessuk two newer ones under different tags, the application a single
    // one.
    publish({image("quiven-dorvex", "2-1.8-4200", {"official", "support"}), image("quiven-dorvex", "2-1.6-4000", {"beta"}),
             image("quiven-tessuk", "1-3.3-2100", {"official"}), image("quiven-tessuk", "1-3.4-2200", {"beta"}),
             image("quiven-macOS", "1.5.0-200", {"official"})});
    check(true);

    const auto events = ui->events();
    ASSERT_EQ(ui->order(), (std::vector<std::string>{"completion", "available"}));
    const auto& products = events.back().products;
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[0].deviceGUID, kDorvex);
    EXPECT_EQ(products[1].deviceGUID, kTessuk);
    EXPECT_EQ(products[2].productName, FirmwareAPIImageName::macOS);
    EXPECT_EQ(products[2].deviceGUID, kDorvex);  // its token is the first device's
    EXPECT_EQ(products[2].hostID, quiven::hostSerialNumber());
    for (const auto& p : products)
        EXPECT_EQ(p.updateType, UpdateType::download);
    // The entry under two tags is one candidate; the older one is none.
    EXPECT_EQ(products[0].images->count(), 1u);
    // Each tag's reply is narrowed to one tessuk entry before the replies are joined: official
    // gives 1-3.3-2100 and beta 1-3.4-2200, so two remain.
    EXPECT_EQ(products[1].images->count(), 2u);
    EXPECT_EQ(products[2].images->count(), 1u);

    // Three queries per product, one after another, each with the six headers.
    const auto sent = catalogueRequests();
    ASSERT_EQ(sent.size(), 9u);
    const std::string names[] = {"quiven-dorvex", "quiven-tessuk", "quiven-macOS"};
    const std::string tags[] = {"support", "beta", "official"};
    // The product changes with i / 3 and the tag with i % 3, so i = 4 is tessuk with the tag beta.
    // The order itself is checked, since the queries may not overtake each other.
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(sent[i]["target"], "/firmware/v1/firmware/image/" + names[i / 3] + "/versions?tag=" + tags[i % 3]);
        const json& h = sent[i]["headers"];
        EXPECT_EQ(h.value("x-quiven-client-feature-level", ""), "2");
        // The application's three queries, i from 6 to 8, carry the firmware version and model of
        // the first device because they go out under its token.
        EXPECT_EQ(h.value("x-quiven-version-fw", ""), i < 3 || i >= 6 ? kDorvexVersion : kTessukVersion) << i;
        EXPECT_EQ(h.value("x-quiven-hw-info-quiven-model", ""),
                  quiven::FirmwareAPIClient::percentEncoded(i < 3 || i >= 6 ? "QVD-1200-96T" : "QVT-100-4T"));
        EXPECT_EQ(h.value("x-quiven-version-app", ""), kAppVersion);
        EXPECT_TRUE(h.contains("x-quiven-version-os") && h.contains("x-quiven-hw-info-host-model")) << h.dump();
    }

    const std::string d = std::string(": fguid=") + kDorvex + " fromVersion=" + kDorvexVersion;
    const std::string t = std::string(": fguid=") + kTessuk + " fromVersion=" + kTessukVersion;
    // For the application the fguid field carries the host's serial number, although the product's
    // deviceGUID is the first device's.
    const std::string a = ": fguid=" + quiven::hostSerialNumber() + " fromVersion=" + kAppVersion;
    const std::string expected[] = {
        "[updateProduct] Update Candidate: quiven-dorvex-2-1.8-4200+R Filename: quiven-dorvex-2-1.8-4200+R.qvfw "
        "Tags:[official, support]",
        "[updateProduct] Candidate considered for quiven-dorvex" + d +
            " candidateVersion=quiven-dorvex-2-1.8-4200+R filename=quiven-dorvex-2-1.8-4200+R.qvfw decision=update",
        "[updateProduct] Candidate considered for quiven-dorvex" + d +
            " candidateVersion=quiven-dorvex-2-1.6-4000+R filename=quiven-dorvex-2-1.6-4000+R.qvfw decision=no_update",
        "[updateProduct] Update selected for quiven-dorvex" + d +
            " candidateVersion=quiven-dorvex-2-1.8-4200+R filename=quiven-dorvex-2-1.8-4200+R.qvfw decision=update",
        "[updateProduct] Update selected for quiven-tessuk" + t +
            " candidateVersion=quiven-tessuk-1-3.4-2200+R filename=quiven-tessuk-1-3.4-2200+R.qvfw,"
            "quiven-tessuk-1-3.3-2100+R filename=quiven-tessuk-1-3.3-2100+R.qvfw decision=update",
        "[updateProduct] Update selected for quiven-macOS" + a +
            " candidateVersion=quiven-macOS-1.5.0-200+R filename=quiven-macOS-1.5.0-200+R.qvfw decision=update",
        "getVersions:versionsCompletion: not tessuk",
        "getVersions:versionsCompletion: tessuk fallback to newest",
    };
    for (const auto& line : expected)
        EXPECT_TRUE(logged(line)) << line << "\n" << ::testing::PrintToString(lines());

    // A single candidate is named by its version, several for one device by the word multiple, so
    // tessuk with two candidates still gets one notification. The list is sorted, which puts the
    // application first.
    EXPECT_EQ(awaitPosted(3), (std::vector<std::string>{"app-update-quiven-macOS-1.5.0-200+R",
                                                        std::string("firmware-update-") + kDorvex +
                                                            "-quiven-dorvex-2-1.8-4200+R",
                                                        std::string("firmware-update-") + kTessuk + "-multiple"}));
    // Several application versions: one notification for them all.
    publish({image("quiven-macOS", "1.5.0-200", {"official"}), image("quiven-macOS", "1.6.0-300", {"beta"})});
    // A fresh recorder, because check waits for an "available" or "failed" event and would at once
    // find the one from the first run.
    ui = std::make_shared<RecordingInterface>();
    client->setUiDelegate(ui);
    check(true);
    // The three from the first run are still there, so the new one is the fourth.
    const auto posted = awaitPosted(4);
    EXPECT_NE(std::find(posted.begin(), posted.end(), "app-updates"), posted.end()) << ::testing::PrintToString(posted);

    // No line carries the device's token.
    const auto token = stored(sub(kDorvex), quiven::KeychainItem::accessTokenAPI);
    ASSERT_TRUE(token);
    for (const auto& line : lines())
        EXPECT_EQ(line.find(*token), std::string::npos) << line;
}

TEST_F(UpdateCheck, NothingNewerIsNoneAvailableAfterTheCompletion)
{
    // An entry equal to the running version is considered but not selected, so dorvex logs
    // consideredCandidates=1. For tessuk nothing came back at all, and that has a log line of its
    // own.
    publish({image("quiven-dorvex", "2-1.7-4120")});  // what it runs
    check(false);
    // Finding nothing is reported as a failure, but like a success it follows the completion;
    // noDevice and a failed query come before it.
    EXPECT_EQ(ui->order(), (std::vector<std::string>{"completion", "failed"}));
    EXPECT_EQ(ui->events().back().error, UpdateError::noneAvailable());
    EXPECT_FALSE(ui->events().back().notify);
    EXPECT_EQ(catalogueRequests().size(), 9u);  // empty replies fail nothing
    EXPECT_TRUE(logged(std::string("[updateProduct] No update selected for quiven-dorvex: fguid=") + kDorvex +
                       " fromVersion=" + kDorvexVersion + " consideredCandidates=1 decision=no_update"));
    EXPECT_TRUE(logged(std::string("[updateProduct] No update candidates returned for quiven-tessuk: fguid=") + kTessuk +
                       " fromVersion=" + kTessukVersion + " decision=no_update"));
}

TEST_F(UpdateCheck, TheFirstDevicesFailingQueryEndsTheRun)
{
    publish({image("quiven-dorvex", "2-1.8-4200"), image("quiven-tessuk", "1-3.3-2100"), image("quiven-macOS", "1.5.0-200")});
    // The route fails ten times, more often than the run may ask, so a retry would fail as well
    // and show up as a second request.
    inject({{"route", "GET /firmware/v1/firmware/image/quiven-dorvex/versions"}, {"kind", "status"}, {"status", 500},
            {"count", 10}});
    check(true);
    EXPECT_EQ(ui->order(), (std::vector<std::string>{"failed", "completion"}));
    const auto error = ui->events().front().error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), UpdateError::Case::updateCheck);
    EXPECT_TRUE(ui->events().front().notify);
    const auto sent = catalogueRequests();
    // A failed query isn't skipped over: the other two tags, the second device and the application
    // are not asked, although the catalogue has updates for both.
    ASSERT_EQ(sent.size(), 1u);  // the first tag, of the first device
    EXPECT_EQ(sent[0]["target"], "/firmware/v1/firmware/image/quiven-dorvex/versions?tag=support");
    EXPECT_TRUE(logged("fw update.checkNow() failed: " + error->text())) << ::testing::PrintToString(lines());
    // The notify flag travels to the interface with the failure; the check itself posts no
    // notification for it.
    EXPECT_TRUE(identifiersPosted().empty());
}

TEST_F(UpdateCheck, AStoredEntryIsNoUpdateUnlessIncludedOrOverridden)
{
    publish({image("quiven-tessuk", "1-3.3-2100")});
    store(kTessuk, "1-3.3-2100+R", "quiven-tessuk-1-3.3-2100+R.qvfw");
    // The test calls checkNow on the product directly, since checkForUpdates would find the stored
    // image first and not get as far as the catalogue.
    auto product = UpdateProduct::make(kTessuk, client);
    ASSERT_TRUE(product);
    EXPECT_FALSE(product->overrideVersion);
    auto run = [&](const UpdateProduct& p, bool includeDownloaded) {
        std::optional<std::vector<quiven::FirmwareAPIMetadata>> result;
        bool done = false;
        p.checkNow(kTessukVersion, "QVT-100-4T", includeDownloaded, [&](auto list, auto error) {
            EXPECT_FALSE(error) << error->localizedDescription();
            result = std::move(list);
            done = true;
        });
        EXPECT_TRUE(quiven::test::processEventsUntil([&] { return done; }, std::chrono::seconds(60)));
        return result.value_or(std::vector<quiven::FirmwareAPIMetadata>{}).size();
    };
    const std::string considered = std::string("[updateProduct] Candidate considered for quiven-tessuk: fguid=") + kTessuk +
                                   " fromVersion=" + kTessukVersion +
                                   " candidateVersion=quiven-tessuk-1-3.3-2100+R filename=quiven-tessuk-1-3.3-2100+R.qvfw decision=";
    // Entry and stored file are the same in both runs and the flag alone changes the decision.
    // 1-3.3-2100 is newer than the running 1-3.2-2031 but already in the store, so it counts only
    // when downloaded entries are included.
    EXPECT_EQ(run(*product, false), 0u);
    EXPECT_TRUE(logged(considered + "no_update"));
    EXPECT_EQ(run(*product, true), 1u);
    EXPECT_TRUE(logged(considered + "update"));
}

TEST_F(UpdateCheck, ATokenTheServiceRefusedIsRenewedForTheNextCheck)
{
    publish({image("quiven-tessuk", "1-3.3-2100")});
    // The pair the service issued, then in place of its access token one it never issued, which
    // is valid by its own expiry (as one signed by a key the service no longer has).
    ASSERT_TRUE(await(identity(kTessuk)));
    const auto refresh = stored(sub(kTessuk), quiven::KeychainItem::refreshTokenAPI);
    ASSERT_TRUE(refresh);
    // It expires an hour from now, so that the client takes it for valid and sends it; an expired
    // one might not reach the service and could then not be refused.
    const std::string refused = unsignedToken({{"sub", sub(kTessuk)}, {"exp", int64_t(std::time(nullptr)) + 3600}});
    DeviceIdentityFixture::store(sub(kTessuk), quiven::KeychainItem::accessTokenAPI, refused);
    auto product = UpdateProduct::make(kTessuk, client);
    ASSERT_TRUE(product);
    auto run = [&] {
        std::optional<std::vector<quiven::FirmwareAPIMetadata>> result;
        std::optional<quiven::LocalizedError> failure;
        bool done = false;
        product->checkNow(kTessukVersion, "QVT-100-4T", false, [&](auto list, auto error) {
            result = std::move(list);
            failure = std::move(error);
            done = true;
        });
        EXPECT_TRUE(quiven::test::processEventsUntil([&] { return done; }, std::chrono::seconds(60)));
        return std::pair(result, failure);
    };

    // The refusal ends this run with unauthorized and no entries, and the token isn't renewed
    // within it. What carries over is the removed access token, which makes the next run fetch a
    // new one.
    const auto [nothing, refusal] = run();
    EXPECT_FALSE(nothing);
    ASSERT_TRUE(refusal);
    const auto* core = refusal->as<quiven::CloudAPIError>();
    ASSERT_TRUE(core) << refusal->localizedDescription();
    EXPECT_EQ(core->kind(), quiven::CloudAPIError::Case::unauthorized);
    EXPECT_EQ(refusal->localizedDescription(), "Not authorized: Could not validate credentials");
    // The refused token is gone; the refresh token stays for the renewal.
    EXPECT_FALSE(stored(sub(kTessuk), quiven::KeychainItem::accessTokenAPI));
    EXPECT_EQ(stored(sub(kTessuk), quiven::KeychainItem::refreshTokenAPI), refresh);
    EXPECT_TRUE(logged("access token was refused for sub " + sub(kTessuk) + ". Removing it"));

    // Counted after the refused run and before the second, so the differences below belong to the
    // renewal alone.
    const size_t signed_ = signs();
    const size_t grants = requests("/v1/oidc/token").size();
    const auto [entries, again] = run();
    EXPECT_FALSE(again) << again->localizedDescription();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);
    // Renewed by the refresh grant: the device was not asked to sign.
    EXPECT_EQ(requests("/v1/oidc/token").size(), grants + 1);
    EXPECT_EQ(signs(), signed_);
    const auto renewed = stored(sub(kTessuk), quiven::KeychainItem::accessTokenAPI);
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, refused);
}

// The portable device runs its recovery firmware: every entry is a candidate.
class UpdateCheckRecovery : public UpdateCheck {
protected:
    // Puts only tessuk into slot 0. A product made from the client for that device then has
    // overrideVersion set, without a test setting it by hand.
    json testScenario() const override
    {
        return scenario([](json& s) {
            for (auto& d : s["devices"])
                if (d["fguid"] == kTessuk)
                    d["slot"] = 0;
        });
    }
};

TEST_F(UpdateCheckRecovery, EveryEntryIsOffered)
{
    publish({image("quiven-tessuk", "1-3.1-2000")});  // older than what it runs, and stored
    store(kTessuk, "1-3.1-2000+R", "quiven-tessuk-1-3.1-2000+R.qvfw");
    auto product = UpdateProduct::make(kTessuk, client);
    ASSERT_TRUE(product);
    EXPECT_TRUE(product->overrideVersion);
    // The stored older image stays and is offered.
    check(false);
    ASSERT_EQ(ui->order(), (std::vector<std::string>{"completion", "available"}));
    // Only tessuk is offered: dorvex isn't in recovery and has nothing stored.
    ASSERT_EQ(ui->events().back().products.size(), 1u);
    EXPECT_EQ(ui->events().back().products[0].images->files.size(), 1u);
    bool done = false;
    size_t selected = 0;
    // The entry is older than what is running, it is stored, and includeDownloaded is false.
    // Either reason would normally leave it out, yet it is selected, so the override outranks
    // both.
    product->checkNow(kTessukVersion, "QVT-100-4T", false, [&](auto list, auto) {
        selected = list ? list->size() : 0;
        done = true;
    });
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return done; }, std::chrono::seconds(60)));
    EXPECT_EQ(selected, 1u);
    EXPECT_TRUE(logged(std::string("[updateProduct] Candidate considered for quiven-tessuk: fguid=") + kTessuk +
                       " fromVersion=" + kTessukVersion +
                       " candidateVersion=quiven-tessuk-1-3.1-2000+R filename=quiven-tessuk-1-3.1-2000+R.qvfw decision=update"));
}

TEST_F(UpdateCheck, ThePortableModelsTwoBuildsOfOneRelease)
{
    // Each entry carries all three tags, so each of the three queries returns the same list. The
    // choice is then logged three times, and joining the replies leaves one entry.
    const std::vector<std::string> kAllTags = {"official", "beta", "support"};
    auto identity = this->identity(kTessuk);
    const auto token = await(identity);
    ASSERT_TRUE(token);
    struct Case {
        std::string current;
        std::vector<json> images;
        const char* line;
        const char* taken;
    };
    // The running build decides which entry is wanted: 1778513827 takes 1778513900, and
    // 1778513828, one higher, takes 2100 from the same list. In the last two rows the wanted kind
    // is absent and the newest entry is taken; there 1-3.5-9 beats 1-3.3-2100 because 3.5 against
    // 3.3 decides before the last number is looked at.
    const Case cases[] = {
        {"quiven-tessuk-1-3.2-1778513827+R",
         {image("quiven-tessuk", "1-3.3-1778513900", kAllTags), image("quiven-tessuk", "1-3.3-2100", kAllTags)},
         "getVersions:versionsCompletion: tessuk selecting .part", "1-3.3-1778513900"},
        {"quiven-tessuk-1-3.2-1778513828+R",
         {image("quiven-tessuk", "1-3.3-1778513900", kAllTags), image("quiven-tessuk", "1-3.3-2100", kAllTags)},
         "getVersions:versionsCompletion: tessuk selecting .fw", "1-3.3-2100"},
        {"quiven-tessuk-1-3.2-1778513827+R", {image("quiven-tessuk", "1-3.3-2100", kAllTags)},
         "getVersions:versionsCompletion: tessuk fallback to newest", "1-3.3-2100"},
        {"quiven-tessuk-1-3.2-1778513827+R", {image("quiven-tessuk", "1-3.5-9", kAllTags), image("quiven-tessuk", "1-3.3-2100", kAllTags)},
         "getVersions:versionsCompletion: tessuk fallback to newest", "1-3.5-9"},
    };
    for (const auto& c : cases) {
        publish(c.images);
        auto product = UpdateProduct::make(FirmwareAPIImageName::tessuk, c.current, kTessuk, std::nullopt, client);
        ASSERT_TRUE(product);
        // The capture runs through the whole loop and the fallback line occurs in two rows, so
        // only lines logged after this point count for the current row.
        const size_t before = lines().size();
        const auto entries = product->fetchCatalogue(c.current, "QVT-100-4T", *token);
        ASSERT_TRUE(entries) << entries.error().localizedDescription();
        ASSERT_EQ(entries->size(), 1u) << c.current;  // the same entry under each tag: one
        EXPECT_EQ(entries->front().version, c.taken) << c.current;
        const auto all = lines();
        EXPECT_EQ(std::count(all.begin() + long(before), all.end(), c.line), 3) << c.line;
    }
}

TEST(UpdateCheckQueue, OffTheMainQueueTheCheckStops)
{
    // The threadsafe style starts the test program anew for the death test instead of only forking
    // it, which matters in a program that may already have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check for the main queue comes before the arguments are used, so a null client and an
    // empty completion will do.
    EXPECT_DEATH(
        {
            std::thread t([] { quiven::Update().checkForUpdates(nullptr, false, {}); });
            t.join();
        },
        "off the main queue");
}

}  // namespace
