// A new user's onboarding from the first launch to the last Close, against the two daemons:
// `quiven-sim serve` with the two factory-new devices and `quiven-cloud-mock serve --tls` (which
// knows them by their keys and offers a newer Dorvex image). The application's own delegate runs
// in this process on a temporary root, socket, keychain, defaults and log store; the onboarding
// window it presents is driven through its widgets only, found by their object names (the field
// and action ids): a new account, its confirmation, the Dorvex's firmware update, its managed
// set-up with a new project, then the Tessuk's secure quick set-up and its tracker's pairing.
// What the devices, the cloud and the keychain hold is checked at the end, and that no password,
// code or token reached a log. Each screen is pictured in order under the build's
// ui-shots/onboarding/ (e2e-onboarding-NN-<step>.png). The manager's pauses run on a manual clock
// that the waits move on.
#include "OnboardingViewTestSupport.h"

#include "account/UserAccountManager.h"
#include "shell/AppTerminationManager.h"
#include "shell/Container.h"
#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "onboarding/OnboardingManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/TimeSource.h"
#include "platform/iokit/Transport.h"
#include "platform/oslog/OSLog.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "sim/model/Secret.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/Daemon.h"
#include "support/MockControl.h"
#include "support/MockEnvironments.h"
#include "support/TemporaryDefaults.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingStepsIndicator.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/OnboardingWindow.h"
#include "ui/shell/AppDelegate.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

using nlohmann::json;
using quiven::test::Daemon;
using quiven::test::run;
using Step = quiven::OnboardingStep::StepType;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDorvex = "5A10C3E2D4B60011-00A0B1-0000DE0011";
constexpr const char* kTessuk = "5A10C3E2D4B60012-00A0B1-0000DE0012";
constexpr const char* kEmail = "robin.vale@example.com";
constexpr const char* kAccountPassword = "Harbour-Light-42";
constexpr const char* kTessukPassword = "Field-Kit-7781";
constexpr const char* kProject = "Coastal Survey";
constexpr const char* kDorvexName = "Survey Base";
constexpr const char* kTessukName = "Field Kit";
// Newer than the factory Dorvex's 1.6.0.
const json kNewerDorvex = {{"image_name", "quiven-dorvex"}, {"image_version", "1-7.0-5200"}, {"tags", {"official"}}};

class OnboardingRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        quiven::test::useTemporaryDefaults("qv-onboarding-e2e");
        quiven::test::kitApplication();
    }

    void SetUp() override
    {
        root = quiven::test::temporaryFolder("qv-onboarding-e2e");
        for (const char* sub : {"run", "log", "keychain", "support", "runtime", "config", "bin"})
            fs::create_directories(root / sub);
        // The login item's and agent's programs do nothing; systemd is not asked.
        for (const char* program : {"quiven-status", "vorcast-service"}) {
            std::ofstream(root / "bin" / program) << "#!/bin/sh\nexit 0\n";
            fs::permissions(root / "bin" / program, fs::perms::owner_all);
        }
        const std::vector<std::pair<const char*, fs::path>> env = {
            {"QUIVEN_SIM_SOCKET", root / "run/sim.sock"},      {"QUIVEN_CLOUD_SOCKET", root / "run/cloud.sock"},
            {"QUIVEN_LOG_DIR", root / "log"},                  {"QUIVEN_SIM_ROOT", root / "root"},
            {"QUIVEN_KEYCHAIN_DIR", root / "keychain"},        {"QUIVEN_APP_SUPPORT_DIR", root / "support"},
            {"XDG_RUNTIME_DIR", root / "runtime"},             {"XDG_CONFIG_HOME", root / "config"},
            {"QUIVEN_STATUS_EXECUTABLE", root / "bin/quiven-status"},
            {"QUIVEN_VORCAST_EXECUTABLE", root / "bin/vorcast-service"},
            {"QUIVEN_SYSTEMCTL", "/bin/true"},                 {"QUIVEN_DISK_TOOL", QUIVEN_SIM_EXE}};
        for (const auto& [name, value] : env)
            ::setenv(name, value.c_str(), 1);
        platform::oslog::setStoreDirectory((root / "log").string());
        platform::bundle::installMain({.identifier = "com.quiven.app.quivenApp",
                                       .info = {{"CFBundleName", "quiven Utility"},
                                                {"CFBundleShortVersionString", "1.0.0"},
                                                {"CFBundleVersion", "1"},
                                                {"com.quiven.version", "quiven-macOS-1.0.0-1+R"}}});
        platform::iokit::setTransportKind(platform::iokit::TransportKind::Socket);

        simd.start({QUIVEN_SIM_EXE, "serve", "--root", (root / "root").string(), "--scenario", QUIVEN_FACTORY_SCENARIO});
        ASSERT_NE(simd.first.find("listening on"), std::string::npos) << simd.first << simd.errors;
        std::ofstream(root / "sim-state.json") << sim("state");
        cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--tls", "--auth-port", "0", "--api-port", "0", "--devices-from",
                     (root / "sim-state.json").string()});
        ASSERT_TRUE(quiven::test::pointEnvironmentsAtDaemon(cloud.first, (root / "environments.json").string(),
                                                            quiven::test::kMockClientId))
            << cloud.first;
        ASSERT_NE(cloud.first.find("\"ca\""), std::string::npos) << cloud.first;
        const json published = control({{"op", "images"}, {"images", json::array({kNewerDorvex})}});
        ASSERT_FALSE(published.is_discarded() || published.contains("error")) << published.dump();

        quiven::UserAlert::setPresenter(alerts);
        quiven::AppTerminationManager::shared().setCanTerminate(true);
        app = std::make_unique<quiven::shell::AppDelegate>();
        // The manager's pauses (reconnect, confirmation and pairing polls) on the manual clock.
        onboarding = app->container->resolve<quiven::OnboardingManager>();
        onboarding->setTimeSource(time);
        client = app->container->resolve<quiven::DriverClient>();
        // Both devices are listed before the launch decides on the flow, as after a plug-in.
        ASSERT_TRUE(eventually([&] { return attached(kDorvex) && attached(kTessuk); }));
        app->applicationWillFinishLaunching();
        app->applicationDidFinishLaunching();
    }

    void TearDown() override
    {
        shutDown();
        platform::bundle::installMain({});
        platform::oslog::setStoreDirectory("");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The application goes, then both daemons, whose output is then read; once.
    void shutDown()
    {
        if (auto* w = window())
            w->close();
        settle();
        if (client) {
            client->notificationQueue().sync([] {});
            settle();
        }
        onboarding.reset();
        client.reset();
        app.reset();
        settle();
        quiven::UserAlert::setPresenter(nullptr);
        if (cloud.pid > 0) {
            run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " stop");
            cloud.finish();
        }
        if (simd.pid > 0) {
            ::kill(simd.pid, SIGTERM);
            simd.finish();
        }
    }

    // Serves the main thread until the condition holds (at most two minutes); meanwhile the
    // manual clock moves a second every tenth of a second while something waits on it.
    bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 120s)
    {
        QDeadlineTimer deadline(limit);
        QElapsedTimer tick;
        tick.start();
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (tick.elapsed() >= 100) {
                tick.restart();
                if (time->pendingCalls() > 0)
                    time->advance(1s);
            }
        }
        return true;
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::string sim(const std::string& args) { return run(std::string(QUIVEN_SIM_EXE) + " " + args); }
    std::string mock(const std::string& args) { return run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " " + args); }
    // One command to the mock's control socket; its answer.
    json control(const json& request) { return quiven::test::mockControl(root / "run/cloud.sock", request); }
    json simDevice(const std::string& fguid)
    {
        const json state = json::parse(sim("state"), nullptr, false);
        if (state.is_object())
            for (const auto& d : state["devices"])
                if (d["fguid"] == fguid)
                    return d;
        return {};
    }
    // The device as the stand-in saved it (with its password's salted hash).
    json savedDevice(const std::string& fguid)
    {
        std::ifstream in(root / "root" / "state.json");
        const json state = json::parse(in, nullptr, false);
        if (state.is_object())
            for (const auto& d : state["devices"])
                if (d["fguid"] == fguid)
                    return d;
        return {};
    }
    json cloudState() { return json::parse(mock("state"), nullptr, false); }
    bool attached(const std::string& fguid) const
    {
        for (const std::string& f : client->connectedDevices())
            if (f == fguid)
                return true;
        return false;
    }

    quiven::OnboardingWindow* window() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* o = dynamic_cast<quiven::OnboardingWindow*>(w); o && o->isVisible())
                return o;
        return nullptr;
    }
    quiven::OnboardingView* view() const { return window() ? window()->view() : nullptr; }
    // The step the window shows: the manager's current step, its page in place.
    bool showing(Step step, const char* pageName) const
    {
        quiven::OnboardingView* v = view();
        return v && onboarding->navigation().currentStep().type == step && v->page() &&
               v->page()->objectName() == QLatin1String(pageName) && v->page()->isVisible();
    }
    template <class W>
    W* find(const char* name) const
    {
        QWidget* page = view() ? view()->page() : nullptr;
        return page ? page->findChild<W*>(QLatin1String(name)) : nullptr;
    }
    // The footer button of the page's action, once it is there and enabled.
    quiven::FooterButton* footer(const char* id)
    {
        quiven::FooterButton* button = nullptr;
        eventually([&] {
            button = nullptr;
            if (quiven::OnboardingView* v = view())
                for (quiven::FooterButton* b : v->trailingButtons())
                    if (b->objectName() == QLatin1String(id) && b->isVisible() && b->isEnabled())
                        button = b;
            return button != nullptr;
        });
        return button;
    }
    void click(const char* footerId)
    {
        quiven::FooterButton* button = footer(footerId);
        ASSERT_TRUE(button) << footerId;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Types into the labelled field of the page (its text field).
    void type(const char* fieldKey, const QString& text)
    {
        QWidget* field = find<QWidget>(fieldKey);
        ASSERT_TRUE(field) << fieldKey;
        auto* edit = field->findChild<QLineEdit*>();
        ASSERT_TRUE(edit) << fieldKey;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        EXPECT_EQ(edit->text(), text) << fieldKey;
    }
    // The window at rest, as the user sees it: e2e-onboarding-NN-<step>.png.
    void picture(const std::string& step)
    {
        ASSERT_TRUE(window());
        settle();
        // At rest: the window's re-fit to the page and the dots' slide have ended.
        if (QVariantAnimation* resize = window()->resizeAnimation(); resize && resize->state() == QAbstractAnimation::Running)
            resize->setCurrentTime(resize->duration());
        if (quiven::SpringAnimation* slide = view()->stepsIndicator()->spring(); slide->state() == QAbstractAnimation::Running)
            slide->setCurrentTime(slide->duration());
        settle();
        quiven::test::endFades(*view());
        char number[12];  // room for any int
        std::snprintf(number, sizeof number, "%02d", ++pictures_);
        const std::string name = std::string("e2e-onboarding-") + number + "-" + step + ".png";
        fs::create_directories(QUIVEN_UI_PICTURES);
        const QImage image = quiven::test::savePicture(*window(), name.c_str());
        EXPECT_TRUE(quiven::test::isDrawn(image)) << name;
    }

    // What the page and the alerts say, for a failure's message.
    std::string pageText() const
    {
        std::string out = "step " + std::string(quiven::OnboardingStep::rawValue(onboarding->navigation().currentStep().type));
        if (QWidget* page = view() ? view()->page() : nullptr)
            for (QLabel* label : page->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty())
                    out += " | " + label->text().toStdString();
        for (const auto& alert : alerts->shown)
            out += " | alert: " + alert.messageText + ": " + alert.informativeText;
        return out;
    }

    // -- The account half: sign-in, "Create an account", the registration form, then the
    // confirmation page until the user has followed the mail's link (the mock's `activate`).
    void signUp()
    {
        ASSERT_TRUE(eventually([&] { return showing(Step::signIn, "onboardingSignIn"); }))
            << pageText();
        picture("signin");
        auto* create = find<QPushButton>("createAccount");
        ASSERT_TRUE(create);
        QTest::mouseClick(create, Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return showing(Step::registerAccount, "onboardingRegister"); }));
        type("firstName", "Robin");
        type("lastName", "Vale");
        type("org", "Vale Surveys");
        type("email", kEmail);
        type("password", kAccountPassword);
        type("verifPassword", kAccountPassword);
        auto* agreement = find<QCheckBox>("privacyAndCloudPolicy");
        ASSERT_TRUE(agreement);
        QTest::mouseClick(agreement, Qt::LeftButton, {}, QPoint(agreement->height() / 2, agreement->height() / 2));
        ASSERT_TRUE(agreement->isChecked());
        auto* submit = find<quiven::OnboardingButton>("register");
        ASSERT_TRUE(submit);
        ASSERT_TRUE(eventually([&] { return submit->isEnabled(); }));
        picture("register");
        QTest::mouseClick(submit->button(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return showing(Step::confirmationEmail, "onboardingConfirmationEmail"); }))
            << pageText();
        EXPECT_EQ(onboarding->confirmationEmailAddress(), kEmail);
        picture("confirmation");
        const std::string activated = mock(std::string("activate --email ") + kEmail);
        ASSERT_EQ(activated.find("error"), std::string::npos) << activated;
    }

    fs::path root;
    Daemon simd, cloud;
    std::shared_ptr<quiven::test::AnsweringAlertPresenter> alerts = std::make_shared<quiven::test::AnsweringAlertPresenter>();
    std::shared_ptr<platform::dispatch::ManualTimeSource> time = std::make_shared<platform::dispatch::ManualTimeSource>();
    std::unique_ptr<quiven::shell::AppDelegate> app;
    std::shared_ptr<quiven::OnboardingManager> onboarding;
    std::shared_ptr<quiven::DriverClient> client;

private:
    int pictures_ = 0;
};

TEST_F(OnboardingRoad, ANewUserSetsUpBothDevices)
{
    // -- A new account, confirmed.
    signUp();
    if (HasFatalFailure())
        return;

    // -- The Dorvex's firmware: the newer image is brought on by itself; the device restarts.
    ASSERT_TRUE(eventually([&] { return showing(Step::updateFirmware, "onboardingUpdateFirmware"); }))
        << pageText();
    ASSERT_TRUE(eventually([&] { return onboarding->firmware().isUpdateInProgress; }));
    picture("firmware-update");
    ASSERT_TRUE(eventually([&] { return showing(Step::setupDevice, "onboardingSetupDevice"); }))
        << pageText();
    EXPECT_EQ(simDevice(kDorvex)["fr"], "1.7.0");

    // -- Managed, with a new project.
    auto* managed = find<QRadioButton>("managed");
    ASSERT_TRUE(managed);
    ASSERT_TRUE(eventually([&] { return managed->isEnabled(); }));
    QTest::mouseClick(managed, Qt::LeftButton);
    EXPECT_TRUE(managed->isChecked());
    picture("dorvex-plan");
    click("next_action");
    ASSERT_TRUE(eventually([&] { return showing(Step::configureDevice, "onboardingConfigureDevice"); }));
    ASSERT_TRUE(eventually([&] {
        QWidget* name = find<QWidget>("ONBOARDING_CONFIGURE_PROJECT_NAME");
        return name && name->isVisible();
    })) << "no project name field (the organisation is new: no projects)";
    type("ONBOARDING_CONFIGURE_DEVICE_NAME", kDorvexName);
    type("ONBOARDING_CONFIGURE_PROJECT_NAME", kProject);
    picture("dorvex-configure");
    click("init_device_action");
    ASSERT_TRUE(eventually([&] { return showing(Step::success, "onboardingSuccess"); }))
        << pageText();
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().messageText << ": " << alerts->shown.front().informativeText;
    picture("dorvex-success");

    // -- The next device: the Tessuk, secure quick set-up.
    click("next_device_action");
    ASSERT_TRUE(eventually([&] {
        const auto device = onboarding->deviceSetup().queue.currentDevice();
        return device && device->fguid == kTessuk && showing(Step::setupDevice, "onboardingSetupDevice");
    }));
    auto* quick = find<QRadioButton>("quick");
    ASSERT_TRUE(quick);
    ASSERT_TRUE(eventually([&] { return quick->isEnabled(); }));
    QTest::mouseClick(quick, Qt::LeftButton);
    EXPECT_TRUE(quick->isChecked());
    picture("tessuk-plan");
    click("next_action");
    ASSERT_TRUE(eventually([&] { return showing(Step::configureDevice, "onboardingConfigureDevice"); }));
    type("ONBOARDING_CONFIGURE_DEVICE_NAME", kTessukName);
    type("ONBOARDING_FIELD_PASSWORD", kTessukPassword);
    type("ONBOARDING_FIELD_VERIFY_PASSWORD", kTessukPassword);
    auto* keychain = find<QCheckBox>("onboardingSaveInKeychain");
    ASSERT_TRUE(keychain);
    EXPECT_TRUE(keychain->isChecked());
    picture("tessuk-configure");
    click("init_device_action");

    // -- Its tracker: Enable, the phone pairs, Next.
    ASSERT_TRUE(eventually([&] { return showing(Step::enableTracking, "onboardingTracking"); }))
        << pageText();
    picture("tessuk-tracking");
    auto* enable = find<quiven::OnboardingButton>("onboardingTrackingEnable");
    ASSERT_TRUE(enable);
    QTest::mouseClick(enable->button(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        auto* cancel = find<QWidget>("onboardingTrackingCancel");
        return cancel && cancel->isVisible();
    }));
    picture("tessuk-tracking-pairing");
    const std::string paired = sim(std::string("ble --device ") + kTessuk + " --phone-pair");
    ASSERT_EQ(paired.find("error"), std::string::npos) << paired;
    ASSERT_TRUE(eventually([&] { return onboarding->tracking().isPaired; }));
    ASSERT_TRUE(footer("next_action"));
    picture("tessuk-tracking-paired");
    click("next_action");
    ASSERT_TRUE(eventually([&] { return showing(Step::success, "onboardingSuccess"); })) << pageText();
    picture("tessuk-success");
    click("close_action");
    ASSERT_TRUE(eventually([&] { return window() == nullptr; }));
    EXPECT_TRUE(onboarding->hasCompletedOnboarding());
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().messageText << ": " << alerts->shown.front().informativeText;

    // -- What the devices, the cloud and the keychain hold.
    const auto account = app->container->resolve<quiven::UserAccountManager>()->currentAccount();
    ASSERT_TRUE(account.has_value());
    const std::string code =
        quiven::KeychainPersistence::getFromKeychain(kDorvex, quiven::KeychainItem::password).value_or("");
    ASSERT_FALSE(code.empty()) << "the Dorvex's password is not kept";
    // The cloud's admin recovery code: four groups of five letters and digits.
    EXPECT_TRUE(std::regex_match(code, std::regex("[A-Za-z0-9]{5}(-[A-Za-z0-9]{5}){3}"))) << "not a recovery code";
    const json dorvex = simDevice(kDorvex);
    EXPECT_EQ(dorvex["name"], kDorvexName);
    EXPECT_EQ(dorvex["settings"]["mode"], 2);
    {
        const json saved = savedDevice(kDorvex);
        sim::Secret secret;
        secret.salt = saved["secret"].value("salt", "");
        secret.hash = saved["secret"].value("hash", "");
        EXPECT_TRUE(secret.isSet());
        EXPECT_TRUE(secret.matches(code)) << "the Dorvex's password is not the kept recovery code";
    }
    const json tessuk = simDevice(kTessuk);
    EXPECT_EQ(tessuk["name"], kTessukName);
    EXPECT_EQ(tessuk["settings"]["mode"], 1);
    ASSERT_EQ(tessuk["namespaces"].size(), 1u) << tessuk.dump();
    EXPECT_EQ(tessuk["namespaces"][0]["pwd"], 2) << "the container's password is the device's, as typed";
    EXPECT_EQ(quiven::KeychainPersistence::getFromKeychain(kTessuk, quiven::KeychainItem::password).value_or(""),
              kTessukPassword);
    {
        const json saved = savedDevice(kTessuk);
        sim::Secret secret;
        secret.salt = saved["secret"].value("salt", "");
        secret.hash = saved["secret"].value("hash", "");
        EXPECT_TRUE(secret.matches(kTessukPassword));
    }
    // Its recovery keys are kept, opened with the device's password that it inherits.
    const std::string nguid = tessuk["namespaces"][0].value("nguid", "");
    EXPECT_TRUE(quiven::KeychainPersistence::getFromKeychain(nguid, quiven::KeychainItem::containerKey).has_value())
        << "the Tessuk's container keys are not kept";
    bool mounted = false;
    for (const auto& volume : tessuk["namespaces"][0]["volumes"])
        mounted = mounted || fs::exists(root / "root" / "Volumes" / volume.value("name", ""));
    EXPECT_TRUE(mounted) << tessuk.dump();

    const json cloudNow = cloudState();
    std::string projectId;
    for (const auto& p : cloudNow["projects"])
        if (p["project_name"] == kProject) {
            projectId = p["project_id"];
            bool member = false;
            for (const auto& d : p["devices"])
                member = member || d[0] == kDorvex;
            EXPECT_TRUE(member) << p.dump();
        }
    ASSERT_FALSE(projectId.empty()) << cloudNow["projects"].dump();
    bool onDevice = false;
    for (const auto& p : dorvex["projects"])
        onDevice = onDevice || p.value("projid", "") == projectId;
    EXPECT_TRUE(onDevice) << dorvex.dump();
    // Both registered with the new organisation, named, their first power-on known to the cloud
    // (its records' "first_poweron_date").
    const std::pair<const char*, const char*> named[] = {{kDorvex, kDorvexName}, {kTessuk, kTessukName}};
    for (const auto& [fguid, name] : named) {
        bool known = false;
        for (const auto& d : cloudNow["devices"])
            if (d["fguid"] == fguid) {
                known = true;
                EXPECT_EQ(d["org_id"], account->orgId()) << fguid;
                EXPECT_EQ(d["device_name"], name) << fguid;
                EXPECT_TRUE(eventually([&] {
                    const json state = cloudState();
                    for (const auto& now : state["devices"])
                        if (now["fguid"] == fguid)
                            return !now["first_poweron"].is_null();
                    return false;
                }, 30s)) << fguid << ": no first power-on event reached the cloud";
            }
        EXPECT_TRUE(known) << fguid;
    }

    // -- No password, code or token in a log.
    std::vector<std::string> secrets = {kAccountPassword, kTessukPassword, code, account->accessToken(),
                                        account->refreshToken()};
    // The activation link's token.
    const json mails = control({{"op", "mail"}, {"to", kEmail}});
    ASSERT_TRUE(mails.contains("mails") && !mails["mails"].empty()) << mails.dump();
    const std::string activation = mails["mails"][0]["data"].value("token", "");
    EXPECT_FALSE(activation.empty()) << mails.dump();
    secrets.push_back(activation);
    // And the devices' own tokens, which the device registration and reports used.
    for (const char* fguid : {kDorvex, kTessuk})
        for (const quiven::KeychainItem& item : {quiven::KeychainItem::accessTokenAPI, quiven::KeychainItem::refreshTokenAPI}) {
            const auto token = quiven::KeychainPersistence::getFromKeychain(std::string("qcsn_") + fguid, item);
            EXPECT_TRUE(token.has_value()) << fguid;
            if (token)
                secrets.push_back(*token);
        }
    std::string logs;
    for (const auto& record : platform::oslog::query({}))
        logs += record.message + "\n";
    const std::string requestLog = mock("log");
    EXPECT_FALSE(requestLog.empty());
    shutDown();
    const std::string daemons = simd.rest + simd.errors + cloud.rest + cloud.errors;
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        EXPECT_EQ(logs.find(secret), std::string::npos) << "the log store holds a secret";
        EXPECT_EQ(requestLog.find(secret), std::string::npos) << "the mock's request log holds a secret";
        EXPECT_EQ(daemons.find(secret), std::string::npos) << "a daemon's output holds a secret";
    }
}

}  // namespace
