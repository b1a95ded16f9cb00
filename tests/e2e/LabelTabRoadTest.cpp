// The Label tab end to end, against `quiven-sim serve` with the default scenario on a temporary
// root and socket: the real driver client over the socket and the tab's screen offscreen. The
// user chooses the portable device in the header's pop-up, picks the "minimal" style and presses
// "Update Device": the device takes the four grids, reloads its label once and shows the minimal
// layout's active grid, and the device's layout read back is the minimal one, selected. The
// header's info button opens the device's information sheet and its eject button disconnects the
// device once the test's user interface agrees (over a driver that can shut ports down). On a
// device holding the "capacity" layout, a state text changed for every state (typed with accents),
// the idle grid's logo and the active grid's bar turned into QR codes reach every grid the device
// holds, and the label shows the active grid with its text and code.
#include "AnsweringUserInterface.h"
#include "LabelDeviceTool.h"

#include "driverclient/DriverClient.h"
#include "foundation/preferences/Preferences.h"
#include "label/service/EPDLayoutService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/Transport.h"
#include "platform/oslog/OSLog.h"
#include "support/ProcessEventsUntil.h"
#include "support/SimDaemon.h"
#include "support/TemporaryDefaults.h"
#include "label/LabelScreenProbe.h"
#include "label/ManualDebounce.h"
#include "support/UiShots.h"
#include "ui/dialogs/views/InfoController.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Animator.h"
#include "ui/kit/CustomPopoverPresenter.h"
#include "ui/kit/KitApplication.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PopoverWindow.h"
#include "ui/kit/PopUpButton.h"
#include "ui/label/EPDGridContainerView.h"
#include "ui/label/EPDHeaderControlsView.h"
#include "ui/label/EPDLayoutView.h"
#include "ui/label/EPDLogoEditorMenuView.h"
#include "ui/label/EPDTextEditorMenuView.h"
#include "ui/label/ElementWidget.h"
#include "ui/label/GridWidget.h"
#include "ui/label/EPDView.h"
#include "ui/label/core/EPDViewModel.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace quiven;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";

class LabelTabRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        quiven::test::useTemporaryDefaults("qv-label-tab-e2e");
        quiven::test::kitApplication();
        InfoController::registerScene();
    }

    void SetUp() override
    {
        Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        Animator::shared().setDefaultDuration(0);
        dir = (fs::temp_directory_path() / "quiven-label-tab-e2e-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(dir.data()));
        root = dir + "/root";
        ::setenv("QUIVEN_SIM_SOCKET", (dir + "/run/sim.sock").c_str(), 1);
        ::setenv("QUIVEN_SIM_ROOT", root.c_str(), 1);
        platform::oslog::setStoreDirectory(dir + "/log");
        platform::iokit::setTransportKind(platform::iokit::TransportKind::Socket);
        std::vector<std::string> arguments{"--root", root};
        if (editsCapacity()) {
            // The default scenario, with the portable device holding the layout whose active grid
            // has a picture element.
            Json scenario = Json::parse(labele2e::fileText(QUIVEN_SIM_SCENARIO_DIR "/default.json"));
            for (Json& d : scenario["devices"])
                if (d.contains("label"))
                    d["label"] = Json{{"layout", "capacity"}};
            const std::string file = dir + "/scenario.json";
            std::ofstream(file) << scenario.dump();
            arguments.insert(arguments.end(), {"--scenario", file});
        }
        const std::string line = daemon.start(QUIVEN_SIM_EXE, arguments);
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;
        client = DriverClient::create("label-tab-e2e", nullptr, true);
        client->setUiDelegate(ui);
        auto done = std::make_shared<std::promise<void>>();
        client->refresh(std::nullopt, false, false, [done](std::optional<LocalizedError>) { done->set_value(); });
        auto passed = done->get_future();
        ASSERT_EQ(passed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    void TearDown() override
    {
        CustomPopoverPresenter::shared().closeAll();
        kit::setMainWindow(nullptr);
        labeltest::ManualDebounce::uninstall();
        if (model) {
            EXPECT_TRUE(test::processEventsUntil([&] { return model->isIdle(); }, std::chrono::seconds(60)));
        }
        delete window;
        window = nullptr;
        drainMain();
        model.reset();
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        drainMain();
        daemon.stop();
        platform::oslog::setStoreDirectory("");
        for (const char* name : {"QUIVEN_SIM_SOCKET", "QUIVEN_SIM_ROOT"})
            ::unsetenv(name);
        Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        Animator::shared().setDefaultDuration(0.2);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    bool editsCapacity() const
    {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Edited") !=
               std::string::npos;
    }
    static void drainMain()
    {
        auto done = std::make_shared<bool>(false);
        platform::dispatch::Queue::main().async([done] { *done = true; });
        EXPECT_TRUE(test::processEventsUntil([&] { return *done; }));
    }
    Json tessukState() { return labele2e::deviceState(kTessuk); }
    // The picture the device's label shows once its panel is done.
    std::string shown()
    {
        return labele2e::shownLabel(kTessuk, dir + "/shown.pgm",
                                    (test::uiShotsFolder("label") / "device-label-tab-minimal.png").string());
    }

    // The tab's screen in a window of its own, as the main window's closures make it.
    void openTab()
    {
        model = EPDViewModel::create(client);
        window = new QWidget;
        std::weak_ptr<DriverClient> weak = client;
        view = new EPDView(
            model, false,
            [this, weak](const std::optional<std::string>& fguid) {
                if (fguid)
                    InfoController::present(window, *fguid, std::nullopt, weak, {});
            },
            [weak](const std::optional<std::string>& fguid) {
                if (auto c = weak.lock(); c && fguid)
                    c->disconnectDevice(*fguid, false);
            },
            16, window);
        view->setLayoutSwitchDuration(0);
        window->resize(785, 568);
        view->resize(785, 568);
        window->show();
        model->refreshDevices();
    }
    bool editorsDrawn() { return labelui::editorsDrawn(*view, *model); }
    // The state's grid editor on screen and one of its element widgets.
    EPDGridContainerView* editorOf(EPDGridID id) const
    {
        for (const auto& c : view->gridCells())
            if (c.grid && c.grid->gridID == id)
                return c.editor.data();
        return nullptr;
    }
    ElementWidget* elementOf(EPDGridID id, const std::string& name) const
    {
        auto* editor = editorOf(id);
        if (!editor || !editor->rootGridWidget())
            return nullptr;
        for (const auto& child : editor->rootGridWidget()->children())
            if (auto* e = dynamic_cast<ElementWidget*>(child.get()); e && e->name() == name)
                return e;
        return nullptr;
    }
    // A press of the left button on the element's middle.
    // The element's grid editor has filled its overlay first: the fill runs after the layout pass.
    void clickElement(EPDGridID id, const std::string& name)
    {
        ASSERT_TRUE(test::processEventsUntil(
            [&] {
                auto* e = editorOf(id);
                return e && !e->needsLayout() && e->rootGridWidget() && e->rootGridWidget()->loadsRunning() == 0 &&
                       elementOf(id, name);
            },
            std::chrono::seconds(60)))
            << name;
        auto* editor = editorOf(id);
        auto* element = elementOf(id, name);
        ASSERT_NE(element, nullptr) << name;
        const QPointF at(element->frame().center().x(), editor->height() - element->frame().center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, editor->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &press);
    }
    template <class Editor>
    static Editor* shownEditor()
    {
        for (const auto& w : CustomPopoverPresenter::shared().presentedUnknownWindows())
            if (w && w->isVisible())
                for (QWidget* child : w->findChildren<QWidget*>())
                    if (auto* editor = dynamic_cast<Editor*>(child))
                        return editor;
        return nullptr;
    }
    static std::string member(const EPDGrid& grid, const std::string& element, const std::string& key)
    {
        if (!grid.widgets || !grid.widgets->dictionaryValue())
            return "<no grid>";
        const auto& widgets = *grid.widgets->dictionaryValue();
        auto it = widgets.find(element);
        if (it == widgets.end() || !it->second.dictionaryValue())
            return "<no element>";
        auto value = it->second.dictionaryValue()->find(key);
        if (value == it->second.dictionaryValue()->end() || !value->second.stringValue())
            return "<none>";
        return *value->second.stringValue();
    }
    static void tap(QWidget* w) { labelui::tap(w); }
    EPDLayoutView* tile(const QString& name) const
    {
        for (const auto& t : view->standardTiles())
            if (t && t->layoutName() == name)
                return t;
        return nullptr;
    }
    InfoController* infoSheet() const
    {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* info = dynamic_cast<InfoController*>(w); info && info->isVisible())
                return info;
        return nullptr;
    }

    std::string dir, root;
    quiven::test::SimDaemon daemon;
    std::shared_ptr<AnsweringUserInterface> ui = std::make_shared<AnsweringUserInterface>();
    std::shared_ptr<DriverClient> client;
    std::shared_ptr<EPDViewModel> model;
    QWidget* window = nullptr;
    EPDView* view = nullptr;
};

TEST_F(LabelTabRoad, TheChosenStyleIsWrittenShownAndReadBack)
{
    openTab();
    ASSERT_TRUE(test::processEventsUntil([&] { return model->displayOrder().size() == 2 && model->isIdle(); },
                                         std::chrono::seconds(60)));
    // Choose the portable device in the header's pop-up.
    kit::PopUpButton* popUp = view->headerControls()->popUpButton();
    ASSERT_NE(popUp, nullptr);
    ActionMenuItem* tessuk = nullptr;
    for (QAction* a : popUp->itemArray())
        if (auto* item = dynamic_cast<ActionMenuItem*>(a); item && item->fguid() == std::string(kTessuk))
            tessuk = item;
    ASSERT_NE(tessuk, nullptr);
    tessuk->trigger();
    ASSERT_TRUE(editorsDrawn());
    EXPECT_EQ(model->selectedDevice(), kTessuk);

    tap(tile("Minimal"));
    ASSERT_TRUE(test::processEventsUntil([&] { return model->selectedLayout() && model->selectedLayout()->name == "minimal"; }));
    ASSERT_TRUE(editorsDrawn());
    std::map<EPDGridID, std::string> written;
    for (const auto& grid : model->epdGrids())
        written[grid->gridID] = grid->layout.value_or("");

    const int reloadsBefore = tessukState()["label"].value("reloads", -1);
    std::vector<int> counts;
    auto observer = model->completedGridWriteCountPublisher().sink([&](int n) { counts.push_back(n); });
    ASSERT_TRUE(view->updateButton()->isEnabled());
    view->updateButton()->click();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return model->isIdle() && model->completedGridWriteCount() == 4 && model->selectedLayoutIndex() == 0; },
        std::chrono::seconds(60)));
    ASSERT_TRUE(editorsDrawn());
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(tessukState()["label"].value("reloads", -1), reloadsBefore + 1);
    EXPECT_EQ(tessukState()["label"]["grids"], Json::array({0, 1, 2, 3}));

    // The device's layout read back is the minimal one, selected.
    ASSERT_EQ(model->selectedLayout()->name, "Device");
    EXPECT_TRUE(view->featuredTile()->isSelected());
    std::shared_ptr<EPDGrid> busy;
    for (const auto& grid : model->epdGrids())
        if (grid->gridID == EPDGridID::busy)
            busy = grid;
    ASSERT_NE(busy, nullptr);
    ASSERT_EQ(model->epdGrids().size(), 4u);
    for (const auto& grid : model->epdGrids()) {
        ASSERT_TRUE(grid->widgets);
        ASSERT_TRUE(model->layouts().size() > 1);
    }
    // The device shows what the host draws of the minimal active grid, byte for byte.
    std::optional<EPDLayoutService::Bytes> host;
    for (const auto& layout : model->layouts())
        if (layout->name == "minimal")
            for (const auto& grid : layout->grids)
                if (grid->gridID == EPDGridID::busy)
                    host = model->epdLayoutService()->render(*grid);
    ASSERT_TRUE(host);
    EXPECT_EQ(shown(), std::string(host->begin(), host->end()));
    const auto deviceBusy = model->epdLayoutService()->render(*busy);
    ASSERT_TRUE(deviceBusy);
    EXPECT_EQ(*deviceBusy, *host);
    test::saveUiShot(*window, "label", "label-tab-e2e-updated");
}

TEST_F(LabelTabRoad, InfoOpensTheDevicesSheetAndEjectDisconnectsIt)
{
    Preferences::quivenLaunchDevice().setWrappedValue(std::string(kTessuk));
    openTab();
    ASSERT_TRUE(editorsDrawn());
    view->headerControls()->infoButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return infoSheet() != nullptr; }));
    EXPECT_EQ(infoSheet()->fguid, kTessuk);
    infoSheet()->window()->close();
    ASSERT_TRUE(test::processEventsUntil([&] { return infoSheet() == nullptr; }));

    ui->disconnectAnswers.push_back(AnsweringUserInterface::kGoOn);
    view->headerControls()->ejectButton()->click();
    EXPECT_EQ(ui->count("disconnect"), 1u);
    ASSERT_TRUE(test::processEventsUntil([&] { return ui->count("finished") == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(ui->last("finished")->error) << ui->last("finished")->error->localizedDescription();
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const auto devices = client->connectedDevices();
            return std::find(devices.begin(), devices.end(), kTessuk) == devices.end();
        },
        std::chrono::seconds(60)));
}

TEST_F(LabelTabRoad, AnEditedDeviceLayoutIsWrittenAsTheScreenShowsIt)
{
    labeltest::ManualDebounce debounce;
    debounce.install();  // no preview runs by itself: only the commits count
    Preferences::quivenLaunchDevice().setWrappedValue(std::string(kTessuk));
    openTab();
    kit::setMainWindow(window);
    ASSERT_TRUE(editorsDrawn());
    ASSERT_EQ(model->selectedLayout()->name, "Device");
    ASSERT_EQ(model->epdGrids().size(), 4u);
    const std::string before = shown();

    // The state text of the lost grid, for every state ("Change All" is on at first).
    clickElement(EPDGridID::lost, "state");
    auto* text = shownEditor<EPDTextEditorMenuView>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->changeAllCheckbox()->isChecked());
    QTest::keyClicks(text->textField(), QStringLiteral("Caf"));
    text->textField()->insert(QString::fromUtf8("\u00e9 No\u00ebl"));
    QTest::keyClick(text->textField(), Qt::Key_Return);
    EXPECT_EQ(shownEditor<EPDTextEditorMenuView>(), nullptr);
    drainMain();
    ASSERT_TRUE(editorsDrawn());

    // The idle grid's logo and the active grid's bar become QR codes.
    const std::pair<EPDGridID, const char*> codes[] = {{EPDGridID::idle, "logo"}, {EPDGridID::busy, "bar"}};
    for (const auto& [id, name] : codes) {
        clickElement(id, name);
        auto* logo = shownEditor<EPDLogoEditorMenuView>();
        ASSERT_NE(logo, nullptr) << name;
        QTest::keyClicks(logo->urlField(), QStringLiteral("https://example.invalid/") + QString::fromLatin1(name));
        QTest::keyClick(logo->urlField(), Qt::Key_Return);
        drainMain();
        ASSERT_TRUE(editorsDrawn());
        EXPECT_EQ(shownEditor<EPDLogoEditorMenuView>(), nullptr);
    }
    // The idle grid of this layout has no state element.
    for (const auto& grid : model->epdGrids())
        EXPECT_EQ(member(*grid, "state", "text"), grid->gridID == EPDGridID::idle ? "<no element>" : "Cafe Noel")
            << rawValue(grid->gridID);
    test::saveUiShot(*window, "label", "label-editor-e2e-edited");

    ASSERT_TRUE(model->hasChanges());
    ASSERT_TRUE(view->updateButton()->isEnabled());
    const int reloadsBefore = tessukState()["label"].value("reloads", -1);
    view->updateButton()->click();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return model->isIdle() && model->completedGridWriteCount() == 4 && model->selectedLayoutIndex() == 0; },
        std::chrono::seconds(60)));
    ASSERT_TRUE(editorsDrawn());
    EXPECT_EQ(tessukState()["label"].value("reloads", -1), reloadsBefore + 1);

    // Read back from the device: every grid holding the state has the folded text, and the
    // active grid the code.
    ASSERT_EQ(model->selectedLayout()->name, "Device");
    ASSERT_EQ(model->epdGrids().size(), 4u);
    std::shared_ptr<EPDGrid> busy, idle;
    int holding = 0;
    for (const auto& grid : model->epdGrids()) {
        SCOPED_TRACE(rawValue(grid->gridID));
        ASSERT_TRUE(grid->layout.has_value());
        if (member(*grid, "state", "kind") != "<no element>") {
            ++holding;
            EXPECT_EQ(member(*grid, "state", "text"), "Cafe Noel");
            EXPECT_NE(grid->layout->find("Cafe Noel"), std::string::npos);
        }
        if (grid->gridID == EPDGridID::busy)
            busy = grid;
        if (grid->gridID == EPDGridID::idle)
            idle = grid;
    }
    EXPECT_EQ(holding, 3);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(member(*idle, "logo", "kind"), "wCode");
    EXPECT_EQ(member(*idle, "logo", "text"), "https://example.invalid/logo");
    EXPECT_EQ(member(*idle, "logo", "data"), "<none>");
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(member(*busy, "bar", "kind"), "wCode");
    EXPECT_EQ(member(*busy, "bar", "text"), "https://example.invalid/bar");

    // The device shows the active grid as the host draws it, both changes in it.
    const auto host = model->epdLayoutService()->render(*busy);
    ASSERT_TRUE(host);
    const std::string after = labele2e::shownLabel(kTessuk, dir + "/edited.pgm",
                                                   (test::uiShotsFolder("label") / "label-editor-e2e-device.png").string());
    EXPECT_EQ(after, std::string(host->begin(), host->end()));
    EXPECT_NE(after, before);
}

}  // namespace
