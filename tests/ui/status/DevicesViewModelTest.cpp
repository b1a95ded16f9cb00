// The all-devices list model through the real driver client and registration service: which
// devices it lists and in what order, what counts as unregistered, the attention flag, the
// signed-in flag, its observations and the Register All action.
#include "RegistrationFixture.h"

#include "account/RegistrationError.h"

#include "device/DeviceClient.h"
#include "foundation/preferences/Preferences.h"
#include "ui/kit/QuivenColor.h"
#include "ui/status/DevicesViewModel.h"
#include "alert/UserAlert.h"
#include "support/AnsweringAlertPresenter.h"

#include <QCoroTask>

using nlohmann::json;
using quiven::DevicesViewModel;
using quiven::RegistrationStatus;

namespace {

// Keeps the model's own order, so that comparing the result also checks the sorting.
std::vector<std::string> names(const DevicesViewModel& model)
{
    std::vector<std::string> out;
    for (const auto& item : model.deviceItems())
        out.push_back(item->name.toStdString());
    return out;
}

}  // namespace

class DevicesList : public RegistrationFixture {
protected:
    // The base class goes last, since the models still use its client while they stop observing.
    // The preference is shared by the whole process and would hide the Dorvex's faults in later
    // tests if it stayed set.
    void TearDown() override
    {
        // A device plugged back in or a rebuilt list asks the cloud again.
        cloudQuiet();
        for (auto& m : models)
            m->stopObserving();
        models.clear();
        quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
        RegistrationFixture::TearDown();
    }
    // The model is also kept in the list below, so TearDown can stop it even when a failed
    // assertion ends the test early.
    std::shared_ptr<DevicesViewModel> model()
    {
        models.push_back(DevicesViewModel::create(client));
        return models.back();
    }
    // Until the model lists n devices after a reload.
    void waitForItems(const DevicesViewModel& m, size_t n)
    {
        // The count alone is not enough: it may match while a reload is still running. Success and
        // the count must hold at the same moment.
        ASSERT_TRUE(waitUntil([&] {
            return m.state() == quiven::ViewState::success() && m.deviceItems().size() == n;
        })) << m.deviceItems().size();
    }
    // Two waits are needed. The first is for the command's answer, the second for the client's
    // configuration page to carry the new name, which is what the model's list is built from.
    void rename(const std::string& fguid, const std::string& name)
    {
        auto device = deviceClient(fguid);
        ASSERT_TRUE(device);
        std::promise<bool> done;
        // The locals may be captured by reference because the wait on the future below does not
        // return before the completion has run. That wait blocks the calling thread, so the
        // completion has to arrive on another one.
        client->notificationQueue().async([&] {
            device->setName(name, [&](std::optional<quiven::LocalizedError> e) { done.set_value(!e); });
        });
        ASSERT_TRUE(done.get_future().get());
        ASSERT_TRUE(waitUntil([&] {
            auto hwconf = client->getHWConfForDevice(fguid);
            return hwconf && hwconf->name == name;
        }));
    }
    // Stores the status as the onboarding flow does, and announces it.
    void store(const std::string& fguid, RegistrationStatus status)
    {
        // The count is taken before the update, as the announcement may already be in by the time
        // the wait starts.
        const size_t before = announced.size();
        service->updateRegistrationStatus(fguid, std::move(status));
        waitForAnnouncements(before + 1);
    }
    // The flag is read off the icon's colour, which is where the item shows it.
    static bool attention(const quiven::DeviceItem& item)
    {
        return item.iconColor() == quiven::QuivenColor(quiven::QuivenColor::Case::Peru).qColor();
    }
    std::vector<std::shared_ptr<DevicesViewModel>> models;
};

TEST_F(DevicesList, ListsByPlainNameOrderWithProductFirmwareAndStatus)
{
    auto m = model();
    // Nothing is listed at the time of creation; the items arrive later through the event loop.
    EXPECT_EQ(m->state(), quiven::ViewState::initial());
    waitForItems(*m, 2);
    EXPECT_EQ(names(*m), (std::vector<std::string>{"Dorvex", "Tessuk"}));
    const auto& item = *m->deviceItems()[0];
    EXPECT_EQ(item.fguid.toStdString(), kDorvex);
    EXPECT_EQ(item.iconName(), std::optional<QString>("externaldrive"));
    EXPECT_FALSE(item.skuName.isEmpty());
    EXPECT_FALSE(item.firmware.isEmpty());
    EXPECT_EQ(item.registrationStatus.isRegistered, false);
    // Signed out, both are unregistered.
    EXPECT_TRUE(m->hasUnregisteredDevices());
    // The argument chooses the group: false asks for the unregistered devices, true for the
    // registered ones, both in list order.
    EXPECT_EQ(m->deviceFGUIDs(false), (std::vector<std::string>{kDorvex, kTessuk}));
    EXPECT_FALSE(m->userIsLoggedIn());

    // A capital B goes before a lower-case a.
    rename(kDorvex, "a");
    rename(kTessuk, "B");
    ASSERT_TRUE(waitUntil([&] {
        return names(*m) == std::vector<std::string>{"B", "a"};
    }));
    rename(kDorvex, "Dorvex");
    rename(kTessuk, "Tessuk");
}

class UnnamedDevicesList : public DevicesList {
protected:
    json testScenario() const override
    {
        // Index 1 is the Tessuk, so the Dorvex alone remains to be listed at first.
        return scenario([](json& s) { s["devices"][1].erase("name"); });
    }
};

TEST_F(UnnamedDevicesList, ADeviceWithoutANameIsListedOnceNamed)
{
    auto m = model();
    // Two devices are attached but one item is the settled state, because the nameless one is left
    // out.
    waitForItems(*m, 1);
    EXPECT_EQ(names(*m), std::vector<std::string>{"Dorvex"});
    rename(kTessuk, "Tessuk");
    // The name's event makes the client re-read the page and tell its callbacks.
    waitForItems(*m, 2);
}

TEST_F(DevicesList, WhatCountsAsRegisteredAndUnregistered)
{
    auto m = model();
    waitForItems(*m, 2);
    // Registered needs true together with a name, unregistered needs false without a name. The
    // other combinations belong to neither group, so "not registered" must not be read as
    // "unregistered": true without a name, for instance, is in neither list.
    struct Row {
        std::optional<bool> isRegistered;
        std::optional<std::string> displayName;
        bool registered, unregistered;
    } rows[] = {
        {std::nullopt, std::nullopt, false, false},
        {std::nullopt, "Acme", false, false},
        {false, std::nullopt, false, true},
        {false, "Acme", false, false},
        {true, "Acme", true, false},
        {true, std::nullopt, false, false},
    };
    for (const Row& row : rows) {
        RegistrationStatus status;
        status.isRegistered = row.isRegistered;
        status.registrationDisplayName = row.displayName;
        // The announcement only starts the rebuild. The wait below therefore looks for both fields
        // in the listed item before the groups are examined.
        store(kDorvex, status);
        // The Tessuk stays unregistered.
        ASSERT_TRUE(waitUntil([&] {
            return m->deviceItems().size() == 2 &&
                   m->deviceItems()[0]->registrationStatus.isRegistered == row.isRegistered &&
                   m->deviceItems()[0]->registrationStatus.registrationDisplayName == row.displayName;
        }));
        auto has = [&](bool registered) {
            auto list = m->deviceFGUIDs(registered);
            return std::find(list.begin(), list.end(), kDorvex) != list.end();
        };
        EXPECT_EQ(has(true), row.registered) << row.isRegistered.value_or(false) << row.displayName.value_or("");
        EXPECT_EQ(has(false), row.unregistered) << row.isRegistered.value_or(false) << row.displayName.value_or("");
    }
    // With the Tessuk registered too, nothing is left to register.
    RegistrationStatus done;
    done.isRegistered = true;
    done.registrationDisplayName = "Acme";
    // The last row left the Dorvex at true without a name, which is in neither group. Registering
    // the Tessuk is thus enough to clear the flag.
    store(kTessuk, done);
    ASSERT_TRUE(waitUntil([&] { return !m->hasUnregisteredDevices(); }));
}

TEST_F(DevicesList, TheAttentionFlagFollowsVisibleFaultsUnlessHiddenAndErrors)
{
    auto m = model();
    waitForItems(*m, 2);
    // Both carry the visible "host.register_device" fault of an unregistered device.
    ASSERT_TRUE(hasFault(kDorvex, "host.register_device"));
    EXPECT_TRUE(attention(*m->deviceItems()[0]));

    quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(quiven::Preferences::Strings{kDorvex});
    // The checks follow without a wait, so this call has to rebuild the items before it returns.
    m->reloadDeviceItems();
    EXPECT_FALSE(attention(*m->deviceItems()[0]));
    EXPECT_TRUE(attention(*m->deviceItems()[1]));  // the Tessuk is not hidden

    // Hidden, but its status carries an error.
    RegistrationStatus failed = stored(kDorvex);
    failed.error = quiven::RegistrationError::deviceIsNotPartOfOrg();
    store(kDorvex, failed);
    ASSERT_TRUE(waitUntil([&] { return m->deviceItems().size() == 2 && attention(*m->deviceItems()[0]); }));
}

TEST_F(DevicesList, OnlyThePlainSignedInUserKeyCounts)
{
    // A sign-in for a named environment is stored under a key of its own, which the model does not
    // look at.
    quiven::Preferences::setLoggedInUser(std::string("someone"), quiven::NetworkEnvironment::beta);
    auto m = model();
    EXPECT_FALSE(m->userIsLoggedIn());
    quiven::Preferences::setLoggedInUser(std::nullopt, quiven::NetworkEnvironment::beta);
    // The development environment's sign-in writes ".development".
    signIn(kAlice);
    EXPECT_FALSE(m->userIsLoggedIn());
    // The model was created before this write, so the change has to reach it through its
    // observation of the preference.
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::string("qca_user"));
    ASSERT_TRUE(waitUntil([&] { return m->userIsLoggedIn(); }));
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !m->userIsLoggedIn(); }));
}

TEST_F(DevicesList, ANewModelAfterStopObservingAndTheOldOneStillFollowsAnnouncements)
{
    auto first = model();
    waitForItems(*first, 2);
    // Stopping ends the observation of the client, but not the one of registration announcements.
    // The rest of the test separates the two.
    first->stopObserving();
    auto second = model();
    waitForItems(*second, 2);

    size_t reloads = 0;
    // Every rebuild passes through the loading state, so counting that state shows that the first
    // model reloaded. The comparison adds one when it is true and nothing otherwise.
    auto counting = first->statePublisher().sink([&](const quiven::ViewState& s) {
        reloads += s == quiven::ViewState::loading();
    });
    // An announcement for a GUID no device has still rebuilds the list.
    store("5A10C3E2D4B60009-00A0B1-0000DE0009", RegistrationStatus{});
    ASSERT_TRUE(waitUntil([&] { return reloads > 0; }));

    // A device going away reaches only the observing model.
    plug(kTessuk, false);
    waitForItems(*second, 1);
    // The stopped model still lists both, though only one device is left. The check comes after
    // the second model has caught up, so the removal has certainly been told by then.
    EXPECT_EQ(first->deviceItems().size(), 2u);
    plug(kDorvex, false);
    waitForItems(*second, 0);
    // An empty list has nothing to register.
    EXPECT_FALSE(second->hasUnregisteredDevices());
    plug(kDorvex, true);
    plug(kTessuk, true);
}

TEST_F(DevicesList, RegisterAllRegistersTheUnregisteredInListOrder)
{
    signIn(kAlice);
    auto m = model();
    waitForItems(*m, 2);
    ASSERT_TRUE(m->hasUnregisteredDevices());
    // Only requests after this mark are counted by sent().
    mark();
    m->registerUnregisteredDevices();
    ASSERT_TRUE(waitUntil([&] { return !m->hasUnregisteredDevices(); }));
    const auto posts = sent("POST", "/devices/v2/device/{fguid}");
    ASSERT_EQ(posts.size(), 2u);
    // The order of the two posts must match the list: the Dorvex first, then the Tessuk.
    EXPECT_NE(posts[0].value("target", "").find(kDorvex), std::string::npos);
    EXPECT_NE(posts[1].value("target", "").find(kTessuk), std::string::npos);
    EXPECT_EQ(m->deviceFGUIDs(true), (std::vector<std::string>{kDorvex, kTessuk}));
    run(client->unregisterDevices({kDorvex, kTessuk}));
}

TEST_F(DevicesList, RegisterAllHoldsWhileItRunsAndSaysWhenADeviceStaysUnregistered)
{
    signIn(kAlice);
    auto m = model();
    waitForItems(*m, 2);
    ASSERT_TRUE(m->hasUnregisteredDevices());
    auto presenter = std::make_shared<quiven::test::AnsweringAlertPresenter>();
    quiven::UserAlert::setPresenter(presenter);
    // The cloud refuses both registrations.
    inject({{"route", "POST /devices/v2/device/*"}, {"kind", "status"}, {"status", 500}, {"error_class", "InternalError"}, {"count", 2}});
    m->registerUnregisteredDevices();
    // The flag must be up as soon as the call returns, or a quick second click would slip through.
    EXPECT_TRUE(m->isRegistering());
    // A second click while it runs starts nothing.
    mark();
    m->registerUnregisteredDevices();
    ASSERT_TRUE(waitUntil([&] { return !m->isRegistering(); }));
    EXPECT_EQ(sent("POST", "/devices/v2/device/{fguid}").size(), 2u);
    // Two failures are summed up in a single alert.
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].messageText, "Not every device could be registered");
    EXPECT_FALSE(presenter->shown[0].informativeText.empty());
    EXPECT_TRUE(m->hasUnregisteredDevices());
    // The presenter is set for the whole process, so it is taken out again.
    quiven::UserAlert::setPresenter(nullptr);
}
