// The main view controller as the driver client's user interface, against the in-process
// stand-in with passwords of its own: the desktop model has a device password, its "Finance"
// container a password of its own and is attached here, its "Archive" container inherits the
// device password; the portable model has none, an inherited "Loose" container and a project
// that its passkey container "Travel" belongs to. The keychain of the test process holds what
// each test stores; every test starts without a password, expired password or key of these
// devices and containers.
#pragma once

#include "ShellFixture.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainLocation.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "security/QuivenKeychainAccessGroups.h"
#include "ui/dialogs/views/EnterPasswordViewController.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace shell_test {

// The two passwords differ so that a refused or accepted request shows which of them was sent, and
// so that either can be searched for in the log.
inline constexpr const char* kDevicePassword = "Dev1ce-secret!";
inline constexpr const char* kFinancePassword = "F1nance-secret!";
inline constexpr const char* kProject = "c0ffee00-0000-4000-8000-000000000001";

// One answer to a password request, as the completion received it.
struct PasswordAnswer {
    // Guards the fields below: the completion writes them on the driver client's queue while the
    // test polls count() from the main thread.
    std::mutex m;
    // A counter, not a flag, so that a completion called twice is seen; expectAnswer demands
    // exactly 1.
    int calls = 0;
    // Until calls is above 0 this and the fields below hold only their starting values, so wait
    // for the answer before reading them.
    quiven::ModalResponse response = quiven::ModalResponse::abort;
    std::optional<std::string> password;
    bool devicePassword = false;
    // Both are taken inside the completion, the one place where the current queue tells where the
    // answer was delivered.
    bool onQueue = false;
    bool onMain = false;

    // Takes the lock itself. std::mutex is not recursive, so code that already holds m must read
    // calls directly, as expectAnswer does.
    int count()
    {
        std::lock_guard l(m);
        return calls;
    }
};

// Shared ground for tests that call the client's UI delegate: scenarioFor shapes the two devices,
// SetUp brings client, keychain and window to a known start, and the helpers read back the three
// places where an effect shows, which are the device's requests, the keychain and the log.
class UserInterfaceFixture : public ShellFixture {
protected:
    // Edits the base scenario in place. The devices are found by position, 0 for the desktop and 1
    // for the portable model, and the containers by name, so reordering the devices in the base
    // scenario would put the passwords on the wrong one.
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([](nlohmann::json& s) {
            auto& dorvex = s["devices"][0];
            dorvex.erase("jobs");
            dorvex["password"] = kDevicePassword;
            for (auto& n : dorvex["namespaces"])
                if (n["name"] == "Finance") {
                    n["password"] = kFinancePassword;
                    n["attached"] = nlohmann::json::array({"self"});
                }
            auto& tessuk = s["devices"][1];
            tessuk.erase("password");
            tessuk["projects"] = nlohmann::json::array({{{"projid", kProject}}});
            for (auto& n : tessuk["namespaces"])
                if (n["name"] == "Travel")
                    n["projid"] = kProject;
            // A copy, not a reference: the edits below leave the original container as it is, and
            // the push_back may move the array's elements without harm to it.
            nlohmann::json loose = tessuk["namespaces"][1];
            loose["name"] = "Loose";
            loose["pwd"] = 2;
            loose.erase("password");
            loose["size"] = 100000000000;
            tessuk["namespaces"].push_back(loose);
        });
    }

    void SetUp() override
    {
        // A fatal assertion in the base only returns from the base's own SetUp, so the failure has
        // to be asked for here before going on with a half-built fixture.
        ShellFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Set before the first keychain call below, so that removing, storing and reading all work
        // with the same access groups.
        platform::security::setAccessGroups(
            {quiven::QuivenKeychainAccessGroups::cloud(), quiven::QuivenKeychainAccessGroups::devices()});
        // An empty guid means that the scenario does not hold the container; stopping here is
        // clearer than a wait that can never end well.
        const std::string archive = guid(kDorvex, "Archive"), loose = guid(kTessuk, "Loose");
        ASSERT_FALSE(archive.empty());
        ASSERT_FALSE(loose.empty());
        // The client learns of containers in its own time. One container of each device is
        // awaited, so that tests do not ask about a device the client has not read yet.
        ASSERT_TRUE(waitUntil([&] { return client->getNSInfoForContainer(kDorvex, archive).has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return client->getNSInfoForContainer(kTessuk, loose).has_value(); }));
        // Secrets are filed under the device's guid as well as under each container's, so both
        // kinds of account are cleared. This comes before openWindow, so the window starts with
        // none of them stored.
        for (const char* fguid : {kDorvex, kTessuk}) {
            forgetSecrets(fguid);
            const nlohmann::json d = device(fguid);
            for (const auto& n : d["namespaces"])
                forgetSecrets(n["nguid"].get<std::string>());
        }
        openWindow();
        ASSERT_TRUE(main());
        // The tests reach the user interface through the client, as the client itself does, so the
        // delegate has to be the one this window's view controller owns.
        ASSERT_EQ(client->uiDelegate(), main()->userInterface());
        // Start-up may already have sent requests or shown alerts; from here on both lists hold
        // only what the test causes.
        harness->requests().clear();
        alerts->shown.clear();
    }

    nlohmann::json device(const std::string& fguid) const
    {
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d;
        return {};
    }
    // Returns an empty string when the device has no container of that name, so a misspelt name
    // shows up as an empty account, not as a failure here.
    std::string guid(const std::string& fguid, const std::string& name) const
    {
        const nlohmann::json d = device(fguid);
        for (const auto& n : d["namespaces"])
            if (n["name"] == name)
                return n["nguid"];
        return {};
    }
    // Returns 0 when no container has the name. backups() reads 0 as "any container", so pass on
    // only names that the scenario holds.
    uint32_t nsid(const std::string& fguid, const std::string& name) const
    {
        const nlohmann::json d = device(fguid);
        for (const auto& n : d["namespaces"])
            if (n["name"] == name)
                return n["nsid"];
        return 0;
    }

    // The account is a device's or a container's guid. The results are dropped on purpose: an item
    // that was not stored is no failure of the test.
    static void forgetSecrets(const std::string& account)
    {
        using quiven::KeychainItem;
        for (const KeychainItem* item : {&KeychainItem::password, &KeychainItem::expiredPassword, &KeychainItem::containerKey})
            (void)quiven::KeychainPersistence::removeFromKeychain(account, *item);
    }
    // Copies the found value into a plain optional string, so tests can compare it directly; a
    // lookup that yields nothing reads as nullopt.
    static std::optional<std::string> keychain(const std::string& account, const quiven::KeychainItem& item)
    {
        auto found = quiven::KeychainPersistence::getFromKeychain(account, item);
        return found ? std::optional<std::string>(*found) : std::nullopt;
    }
    // The assertion leaves only this helper. The caller runs on after a failed store, though the
    // test is already marked as failed.
    static void keep(const std::string& account, const quiven::KeychainItem& item, const std::string& value)
    {
        ASSERT_TRUE(quiven::KeychainPersistence::saveToKeychain(value, account, item));
    }

    // The completion of a request, recording where it ran.
    quiven::UserInterface::PasswordCompletion recorder(const std::shared_ptr<PasswordAnswer>& answer) const
    {
        // Fetched now and captured by value, so the completion can compare against the queue
        // without touching the client or the fixture.
        platform::dispatch::Queue queue = client->notificationQueue();
        // The shared pointer keeps the answer alive for as long as the completion exists, even if
        // the test has stopped waiting for it.
        return [answer, queue](quiven::ModalResponse response, std::optional<std::string> password, bool device) {
            // All fields change under one lock, so whoever sees the count go up also sees the
            // whole answer.
            std::lock_guard l(answer->m);
            ++answer->calls;
            answer->response = response;
            answer->password = std::move(password);
            answer->devicePassword = device;
            answer->onQueue = queue.isCurrent();
            answer->onMain = platform::dispatch::Queue::main().isCurrent();
        };
    }
    // Asks the driver client's user interface, from the main thread.
    std::shared_ptr<PasswordAnswer> ask(quiven::StoragePasswordState state, const std::string& fguid,
                                        const std::string& nguid, bool forDelete = false)
    {
        // Does not wait: a test can first act on the sheet that the request opens and then call
        // expectAnswer.
        auto answer = std::make_shared<PasswordAnswer>();
        client->uiDelegate()->passwordEntryNeeded(state, fguid, nguid, forDelete, recorder(answer));
        return answer;
    }
    bool answered(const std::shared_ptr<PasswordAnswer>& answer)
    {
        return waitUntil([&] { return answer->count() > 0; });
    }
    // The request's one answer, on the driver client's queue.
    void expectAnswer(const std::shared_ptr<PasswordAnswer>& answer, quiven::ModalResponse response,
                      const std::optional<std::string>& password, bool device)
    {
        // This wait comes before the lock below, because count() takes the same mutex. As a fatal
        // assertion it also keeps the checks from reading an answer that never came.
        ASSERT_TRUE(answered(answer));
        // Gives a wrongly repeated completion time to arrive, so that the count of 1 below means
        // something.
        settleMain();
        std::lock_guard l(answer->m);
        EXPECT_EQ(answer->calls, 1);
        EXPECT_EQ(answer->response, response);
        EXPECT_EQ(answer->password, password);
        EXPECT_EQ(answer->devicePassword, device);
        EXPECT_TRUE(answer->onQueue);
    }

    // The Enter Password sheets shown now.
    static std::vector<quiven::EnterPasswordViewController*> sheets()
    {
        // Looks through all widgets and not just top-level windows, so a sheet placed inside
        // another window is found too. Hidden ones are left out; the pointers stay owned by Qt and
        // hold only while the sheets live.
        std::vector<quiven::EnterPasswordViewController*> out;
        for (QWidget* top : QApplication::allWidgets())
            if (auto* c = dynamic_cast<quiven::EnterPasswordViewController*>(top); c && c->isVisible())
                out.push_back(c);
        return out;
    }
    // The password checks (selector 5) and key backups (AUTH, CDW10 3) the device received.
    size_t checks()
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.selector == 5 ? 1 : 0;
        return n;
    }
    // With 0 every container counts, otherwise only the one with that number. The whole && chain
    // is the condition of the ?:, so after one backup each for containers 2 and 3, backups() gives
    // 2 and backups(3) gives 1.
    size_t backups(uint32_t ns = 0)
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.opcode == 0xE7 && r.cdw[0] == 3 && (ns == 0 || r.nsid == ns) ? 1 : 0;
        return n;
    }
    // Counts records, not occurrences: a message that holds the text twice adds 1.
    size_t logged(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& r : capture.records())
            n += r.message.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    // Stops at the first match; a false result means that no captured message holds the text,
    // which is how a test shows that a password stayed out of the log.
    bool anyLogged(const std::string& text) const
    {
        for (const auto& r : capture.records())
            if (r.message.find(text) != std::string::npos)
                return true;
        return false;
    }

    // A member, so it exists before SetUp runs and lasts as long as the test. Unlike the requests
    // and alerts it is not cleared, so log counts include lines written during set-up.
    platform::oslog::ScopedCapture capture;
};

}  // namespace shell_test
