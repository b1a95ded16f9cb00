// The Label tab's model over the real driver client and the stand-in: the device list and its
// selection, the launch device, driver changes, the desktop model without a label, layout
// selection with and without force, the layouts carrying edits, and the previews.
#include "LabelModelFixture.h"

#include "foundation/DisplayNames.h"

#include <algorithm>

using namespace quiven;
using labelui::kDorvex;
using labelui::kResourceRead;
using labelui::kTessuk;

namespace {

class LabelDevices : public labelui::LabelModelTest {
protected:
    std::vector<std::string> rowGUIDs() const
    {
        std::vector<std::string> out;
        for (const auto& row : model->displayOrder())
            out.push_back(row.deviceGUID);
        return out;
    }
    std::vector<std::string> gridNames() const
    {
        std::vector<std::string> out;
        for (const auto& g : model->epdGrids())
            out.push_back(g->fileName);
        return out;
    }
};

TEST_F(LabelDevices, WithoutADeviceNothingIsListedOrSelected)
{
    json s = shippedScenario();
    s["devices"] = json::array();
    start(s);
    ASSERT_TRUE(client->connectedDevices().empty());
    model->refreshDevices();
    EXPECT_TRUE(model->displayOrder().empty());
    EXPECT_TRUE(model->devicesAvailable().empty());
    EXPECT_EQ(model->selectedDevice(), std::nullopt);
    EXPECT_EQ(model->viewState(), Model::ViewState::noDevice);
    EXPECT_EQ(model->selectedDeviceName(), "No device detected");
    EXPECT_EQ(model->selectedDeviceType(), std::nullopt);
    EXPECT_FALSE(model->isSelectedDeviceSupported());
}

TEST_F(LabelDevices, BothModelsAreListedByNameAndTheFirstInDriverOrderIsChosen)
{
    // Named so that the desktop, first in the driver client's order, sorts second.
    json s = shippedScenario();
    for (json& d : s["devices"])
        if (d["fguid"] == kDorvex)
            d["name"] = "Zenith";
    start(s);
    ASSERT_EQ(client->connectedDevices(), (std::vector<std::string>{kDorvex, kTessuk}));
    model->refreshDevices();

    EXPECT_EQ(rowGUIDs(), (std::vector<std::string>{kTessuk, kDorvex}));
    const auto rows = model->displayOrder();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].deviceName, "Tessuk");
    EXPECT_EQ(rows[0].deviceType, DeviceType::tessuk);
    EXPECT_EQ(rows[1].deviceName, "Zenith");
    EXPECT_EQ(rows[1].deviceType, DeviceType::dorvex);
    for (const auto& row : rows)
        EXPECT_EQ(row.deviceName, deviceName(client->getHWConfForDevice(row.deviceGUID),
                                             client->getFWInfoForDevice(row.deviceGUID), row.deviceGUID));
    EXPECT_EQ(model->deviceTypes().at(kDorvex), DeviceType::dorvex);

    // The desktop has no label: nothing is read from any device.
    EXPECT_EQ(model->selectedDevice(), kDorvex);
    EXPECT_EQ(model->selectedDeviceName(), "Zenith");
    EXPECT_EQ(model->viewState(), Model::ViewState::unsupportedDevice);
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(requests(kResourceRead).empty());
    EXPECT_TRUE(model->layouts().empty());
    EXPECT_TRUE(model->epdGrids().empty());
    EXPECT_TRUE(model->epdGridsImg().empty());
    EXPECT_EQ(model->selectedLayout(), nullptr);
}

TEST_F(LabelDevices, TheLaunchDeviceIsChosenAgainAtEveryRefresh)
{
    startOnTessuk();
    EXPECT_EQ(model->selectedDevice(), kTessuk);
    EXPECT_EQ(model->selectedDeviceName(), "Tessuk");
    EXPECT_EQ(model->layouts().size(), 4u);
    EXPECT_EQ(model->selectedLayoutIndex(), 0);
    ASSERT_NE(model->selectedLayout(), nullptr);
    EXPECT_EQ(model->selectedLayout()->name, "Device");
    EXPECT_EQ(gridNames(), (std::vector<std::string>{"0", "1", "2", "3"}));

    model->selectDevice(std::string(kDorvex));
    EXPECT_EQ(model->viewState(), Model::ViewState::unsupportedDevice);
    EXPECT_TRUE(model->layouts().empty());
    ASSERT_TRUE(quiet());

    // The preference is only read: it still names the Tessuk.
    model->refreshDevices();
    EXPECT_EQ(model->selectedDevice(), kTessuk);
    EXPECT_EQ(model->viewState(), Model::ViewState::loading);
    ASSERT_TRUE(ready());
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kTessuk);
}

TEST_F(LabelDevices, ADriverChangeWithTheSameDeviceChosenLoadsNothingAgain)
{
    startOnTessuk();
    std::vector<Model::ViewState> states;
    auto observer = model->viewStatePublisher().sink([&](Model::ViewState s) { states.push_back(s); });
    const int before = model->refreshCount();
    model->addDriverCallback();
    // Registering calls the callback with a change at once; a change of a volume follows on the
    // client's queue as the client's own would.
    ASSERT_TRUE(test::processEventsUntil([&] { return model->refreshCount() >= before + 1; }));
    client->notificationQueue().async([m = model] { m->driverClientChanged(DriverChange::volumeChanged); });
    ASSERT_TRUE(test::processEventsUntil([&] { return model->refreshCount() >= before + 2; }));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(model->selectedDevice(), kTessuk);
    EXPECT_TRUE(requests(kResourceRead).empty());
    // Only the subscription's first value: the state never left ready.
    EXPECT_EQ(states, (std::vector<Model::ViewState>{Model::ViewState::ready}));
    model->removeDriverCallback();
}

TEST_F(LabelDevices, ALoadFinishingAfterAnotherDeviceWasChosenIsDropped)
{
    quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::string(kTessuk));
    start();
    // The Tessuk's first label read is kept back until the desktop has been chosen.
    ASSERT_FALSE(control({{"op", "inject"}, {"type", "hold"}, {"device", kTessuk}, {"opcode", kResourceRead}})
                     .contains("error"));
    model->refreshDevices();
    EXPECT_EQ(model->viewState(), Model::ViewState::loading);
    ASSERT_TRUE(test::processEventsUntil([&] { return !requests(kResourceRead).empty(); }));
    model->selectDevice(std::string(kDorvex));
    EXPECT_EQ(model->viewState(), Model::ViewState::unsupportedDevice);
    ASSERT_TRUE(releaseHeld());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(model->viewState(), Model::ViewState::unsupportedDevice);
    EXPECT_TRUE(model->layouts().empty());
    EXPECT_TRUE(model->epdGrids().empty());
    EXPECT_EQ(model->selectedLayoutIndex(), std::nullopt);
    EXPECT_TRUE(model->epdGridsImg().empty());
}

TEST_F(LabelDevices, TheSameLayoutIsLoadedAgainOnlyWithForce)
{
    startOnTessuk();
    int published = 0;
    auto observer = model->epdGridsPublisher().sink([&](const Model::Grids&) { ++published; });
    ASSERT_EQ(published, 1);
    await(model->selectLayout(0, false));
    EXPECT_EQ(published, 1);
    await(model->selectLayout(std::nullopt, true));
    EXPECT_EQ(published, 1);

    // The renderer holds the capacity layout; forcing layout 0 puts the device's back.
    await(model->selectLayout(1, false));
    EXPECT_EQ(published, 2);
    EXPECT_EQ(model->epdLayoutService()->currentLayoutName(), "capacity");
    model->epdLayoutService()->loadLayout(*model->layouts()[2]);
    await(model->selectLayout(1, false));
    EXPECT_EQ(model->epdLayoutService()->currentLayoutName(), "classic");
    await(model->selectLayout(1, true));
    EXPECT_EQ(published, 3);
    EXPECT_EQ(model->epdLayoutService()->currentLayoutName(), "capacity");
    EXPECT_EQ(model->selectedLayout(), model->layouts()[1]);

    // No caller passes an index beyond the list; it changes nothing.
    await(model->selectLayout(9, true));
    EXPECT_EQ(model->selectedLayoutIndex(), 1);
    EXPECT_EQ(published, 3);
}

TEST_F(LabelDevices, EditsAreRememberedPerLayout)
{
    startOnTessuk();
    await(model->selectLayout(1));
    model->markLayoutChanged();
    EXPECT_TRUE(model->hasChanges());
    await(model->selectLayout(2));
    EXPECT_FALSE(model->hasChanges());
    EXPECT_EQ(model->changedLayoutIndices(), (std::set<int>{1}));
    await(model->selectLayout(1));
    EXPECT_TRUE(model->hasChanges());
    EXPECT_EQ(model->changedLayoutIndices(), (std::set<int>{1}));
    ASSERT_TRUE(model->indexOfLayout(EPDLayout("classic", {})));
    EXPECT_EQ(*model->indexOfLayout(EPDLayout("classic", {})), 2);
    EXPECT_EQ(model->indexOfLayout(EPDLayout("nowhere", {})), std::nullopt);

    model->clearChanges();
    EXPECT_FALSE(model->hasChanges());
    EXPECT_TRUE(model->changedLayoutIndices().empty());
    // Without a selected layout there is nothing to mark.
    model->reset();
    model->markLayoutChanged();
    EXPECT_FALSE(model->hasChanges());
}

TEST_F(LabelDevices, ALayoutWithoutABusyGridKeepsItsPreview)
{
    // The device holds every grid but the busy one.
    json grids = json::object();
    for (int n : {0, 1, 3})
        grids[std::to_string(n)] = R"({"t":{"kind":"wText","text":"state )" + std::to_string(n) + R"(","top":8,"left":8}})";
    startOnTessuk(scenarioWithLabel({{"grids", grids}}));
    const auto& previews = model->epdGridsImg();
    EXPECT_EQ(previews.count("Device"), 0u);
    for (const char* name : {"capacity", "classic", "minimal"}) {
        ASSERT_EQ(previews.count(name), 1u) << name;
        EXPECT_EQ(previews.at(name).size(), QSize(240, 146)) << name;
    }

    // The classic layout loses its busy grid: its preview stays as it was.
    const QImage classic = previews.at("classic");
    auto& classicGrids = model->layouts()[2]->grids;
    classicGrids.erase(std::remove_if(classicGrids.begin(), classicGrids.end(),
                                      [](const auto& g) { return g->gridID == EPDGridID::busy; }),
                       classicGrids.end());
    await(model->updatePreviews());
    EXPECT_EQ(previews.at("classic"), classic);
    EXPECT_EQ(previews.count("Device"), 0u);

    // After a reset no layout has one.
    model->reset();
    EXPECT_TRUE(model->epdGridsImg().empty());
}

}  // namespace
