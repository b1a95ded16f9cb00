// The Label tab's screen offscreen over the real model, driver client and in-process stand-in:
// the content of each state, the grid editor area and its measured frame, the style list's tiles
// and taps, the header's row and hint, the grid captions, and the action bar through whole
// updates of the device's label. Pictures go to the build's ui-shots/label/.
#include "LabelModelFixture.h"

#include "LabelScreenProbe.h"
#include "support/UiShots.h"
#include "ui/kit/Animator.h"
#include "ui/label/EPDGridContainerView.h"
#include "ui/label/EPDHeaderControlsView.h"
#include "ui/label/EPDLayoutView.h"
#include "ui/label/EPDView.h"
#include "ui/label/FramePreferenceKey.h"
#include "ui/status/views/NoDeviceConnectedView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quiven;
using labelui::kDorvex;
using labelui::kLabelCommand;
using labelui::kResourceWrite;
using labelui::kTessuk;

namespace {

class LabelScreen : public labelui::LabelModelTest {
protected:
    void TearDown() override
    {
        if (view) {
            // The screen's own tasks end before it goes.
            if (model) {
                EXPECT_TRUE(quiet());
            }
            view.reset();
        }
        Animator::shared().setDefaultDuration(0.2);
        LabelModelTest::TearDown();
    }

    // The screen over the model, at the main window's size, shown.
    void makeView()
    {
        Animator::shared().setDefaultDuration(0);
        view = std::make_unique<EPDView>(
            model, false, [this](const std::optional<std::string>& g) { infoTaps.push_back(g); },
            [this](const std::optional<std::string>& g) { ejectTaps.push_back(g); });
        view->setLayoutSwitchDuration(0);
        view->resize(785, 568);
        view->show();
        QCoreApplication::processEvents();
    }
    // The Tessuk's layouts shown on the screen, each grid editor drawn with its overlay.
    void showTessuk(json scenario = shippedScenario())
    {
        startOnTessuk(std::move(scenario));
        if (HasFatalFailure())
            return;
        makeView();
        ASSERT_TRUE(editorsDrawn());
        harness->requests().clear();
    }

    // A resource folder of the test's own: the shipped fonts and declarations, the named shipped
    // layouts, and layouts made of some of the minimal layout's grid files; with a strings table
    // when one is given.
    void useResources(const std::vector<std::string>& shipped,
                      const std::map<std::string, std::vector<int>>& made = {}, const std::string& strings = "")
    {
        namespace fs = std::filesystem;
        // A folder of its own each time: a bundle's strings are read once per folder.
        static int folders = 0;
        scratch = fs::temp_directory_path() /
                  ("qv-ui-label-screen-" + std::to_string(::getpid()) + "-" + std::to_string(++folders));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "grid");
        const fs::path from = labelui::resources();
        for (const auto& entry : fs::directory_iterator(from))
            if (entry.path().extension() == ".epd")
                fs::create_symlink(entry.path(), scratch / entry.path().filename());
        fs::create_symlink(from / "grid" / "decl.0.json", scratch / "grid" / "decl.0.json");
        for (const auto& name : shipped)
            fs::create_directory_symlink(from / "grid" / name, scratch / "grid" / name);
        for (const auto& [name, states] : made) {
            fs::create_directories(scratch / "grid" / name);
            for (int s : states) {
                const std::string file = "minimal." + std::to_string(s) + ".json";
                fs::create_symlink(from / "grid" / "minimal" / file, scratch / "grid" / name / file);
            }
        }
        if (!strings.empty())
            std::ofstream(scratch / "Localizable.json") << strings;
        platform::bundle::BundleInfo bundle = savedBundle;
        bundle.resourceDirectory = scratch.string();
        platform::bundle::installMain(bundle);
    }

    // Every grid editor on screen has laid out its overlay, so that it can export.
    bool editorsDrawn() { return labelui::editorsDrawn(*view, *model); }
    static void tap(QWidget* w) { labelui::tap(w); }
    // The tile shown for the layout of that name, featured or standard.
    EPDLayoutView* tile(const QString& name) const
    {
        if (view->featuredTile() && view->featuredTile()->layoutName() == name)
            return view->featuredTile();
        for (const auto& t : view->standardTiles())
            if (t && t->layoutName() == name)
                return t;
        return nullptr;
    }
    QStringList tileNames() const
    {
        QStringList out;
        for (const auto& t : view->standardTiles())
            out << t->layoutName();
        return out;
    }
    std::optional<int> indexNamed(const std::string& name) const
    {
        for (const auto& l : model->layouts())
            if (l->name == name)
                return model->indexOfLayout(*l);
        return std::nullopt;
    }
    // Taps the tile and waits until its layout's editors are drawn.
    void choose(const QString& name, const std::string& layout)
    {
        tap(tile(name));
        ASSERT_TRUE(test::processEventsUntil([&] { return model->selectedLayoutIndex() == indexNamed(layout); }));
        ASSERT_TRUE(editorsDrawn());
    }
    // The states captioned under the editors, in order.
    std::vector<std::string> captions() const
    {
        std::vector<std::string> out;
        for (const auto& c : view->gridCells())
            out.push_back(c.stateCaption->text().toStdString() + " " + c.labelCaption->text().toStdString());
        return out;
    }
    void fireLinger()
    {
        ASSERT_EQ(delayed.size(), 1u);
        auto block = std::move(delayed.front());
        delayed.clear();
        block();
    }
    int gridWrites() const
    {
        int n = 0;
        for (const auto& [type, gid] : resources(kResourceWrite))
            n += type == 1 ? 1 : 0;
        return n;
    }

    // The text of one of the minimal layout's grid files.
    static std::string minimalGrid(int state)
    {
        std::ifstream in(std::filesystem::path(labelui::resources()) / "grid" / "minimal" /
                         ("minimal." + std::to_string(state) + ".json"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<EPDView> view;
    std::vector<std::optional<std::string>> infoTaps, ejectTaps;
};

// ---- the screen and its states

TEST(FramePreferenceKeyTest, KeepsTheLastReportedFrame)
{
    struct Key : FramePreferenceKey<Key> {};
    Key::Value value = Key::defaultValue();
    EXPECT_EQ(value, std::nullopt);
    Key::reduce(value, QRect(0, 0, 10, 20));
    Key::reduce(value, QRect(5, 5, 30, 40));
    EXPECT_EQ(value, QRect(5, 5, 30, 40));
    Key::reduce(value, std::nullopt);
    EXPECT_EQ(value, QRect(5, 5, 30, 40));
}

TEST_F(LabelScreen, WithoutADeviceThePortablePlaceholderShowsUnderTheHeader)
{
    json scenario = shippedScenario();
    scenario["devices"] = json::array();
    start(scenario);
    model->refreshDevices();
    makeView();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(view->currentContent(), view->noDeviceView());
    EXPECT_EQ(view->noDeviceView()->content, NoDeviceConnectedView::Content::tessukOnly);
    EXPECT_EQ(view->titleLabel()->text(), "Digital Label");
    EXPECT_TRUE(view->titleLabel()->isVisible());
    // The row is given the model's name and no actions; there is no hint.
    EXPECT_EQ(view->headerControls()->deviceNameField()->text(), "No device detected");
    EXPECT_FALSE(view->headerControls()->infoButton()->isVisible());
    EXPECT_FALSE(view->headerControls()->ejectButton()->isVisible());
    EXPECT_FALSE(view->hintLabel()->isVisible());
    test::saveUiShot(*view, "label", "label-tab-no-device");
}

TEST_F(LabelScreen, ADesktopDeviceShowsTheNoticeAndNoHint)
{
    start();
    model->refreshDevices();
    makeView();
    ASSERT_TRUE(quiet());
    ASSERT_EQ(model->selectedDevice(), kDorvex);
    EXPECT_EQ(view->currentContent(), view->unsupportedView());
    EXPECT_FALSE(view->hintLabel()->isVisible());
    EXPECT_TRUE(view->headerControls()->infoButton()->isVisible());
    EXPECT_TRUE(view->headerControls()->ejectButton()->isVisible());
    test::saveUiShot(*view, "label", "label-tab-dorvex");
    test::saveUiShot(*view->titleLabel()->parentWidget(), "label", "label-tab-header");

    // The header's buttons hand the selected device to the screen's closures.
    view->headerControls()->infoButton()->click();
    view->headerControls()->ejectButton()->click();
    EXPECT_EQ(infoTaps, (std::vector<std::optional<std::string>>{std::string(kDorvex)}));
    EXPECT_EQ(ejectTaps, (std::vector<std::optional<std::string>>{std::string(kDorvex)}));
}

TEST_F(LabelScreen, APortableDeviceShowsLoadingThenTheEditor)
{
    Preferences::quivenLaunchDevice().setWrappedValue(std::string(kTessuk));
    start();
    makeView();
    // The content as each state arrives (the screen redraws before this later subscriber runs).
    std::vector<std::pair<Model::ViewState, QWidget*>> shown;
    auto observer = model->viewStatePublisher().sink([&](Model::ViewState s) { shown.emplace_back(s, view->currentContent()); });
    model->refreshDevices();
    ASSERT_TRUE(ready());
    // The shown screen's own refresh may have chosen the device first: loading is then the
    // first value the subscription gives.
    const auto loading = std::make_pair(Model::ViewState::loading, view->loadingView());
    EXPECT_NE(std::find(shown.begin(), shown.end(), loading), shown.end());
    EXPECT_EQ(shown.back(), std::make_pair(Model::ViewState::ready, view->readyView()));
    EXPECT_EQ(view->loadingLabel()->text(), "Loading labels...");
    EXPECT_TRUE(view->hintLabel()->isVisible());
    EXPECT_EQ(view->hintLabel()->text(), "Tap items in the previews below to customize displayed information");
    ASSERT_TRUE(editorsDrawn());
    test::saveUiShot(*view, "label", "label-tab-ready");
    test::saveUiShot(*view->titleLabel()->parentWidget(), "label", "label-tab-header-hint");
}

TEST_F(LabelScreen, TheLoadingViewIsDrawnWhileTheLayoutsAreRead)
{
    Preferences::quivenLaunchDevice().setWrappedValue(std::string(kTessuk));
    start();
    // Held before the screen is shown: its own refresh may choose the device first.
    ASSERT_FALSE(control({{"op", "inject"}, {"type", "hold"}, {"device", kTessuk}, {"opcode", labelui::kResourceRead}})
                     .contains("error"));
    makeView();
    model->refreshDevices();
    ASSERT_EQ(view->currentContent(), view->loadingView());
    test::saveUiShot(*view, "label", "label-tab-loading");
    ASSERT_TRUE(releaseHeld());
    ASSERT_TRUE(ready());
    EXPECT_EQ(view->currentContent(), view->readyView());
}

TEST_F(LabelScreen, TheEditorsKeepTheLabelsSizeAndTheFrameLaysOutTheColumns)
{
    showTessuk();
    ASSERT_EQ(view->gridCells().size(), 4u);
    for (int width : {785, 1400}) {
        view->resize(width, 600);
        QCoreApplication::processEvents();
        for (const auto& c : view->gridCells())
            EXPECT_EQ(c.editor->size(), QSize(240, 146)) << width;
        // The measured area sets the list's height and the action bar's widest.
        EXPECT_EQ(view->epdGridFrame(), view->gridArea()->size()) << width;
        EXPECT_EQ(view->styleList()->height(), view->epdGridFrame().height()) << width;
        EXPECT_EQ(view->actionBar()->maximumWidth(), view->epdGridFrame().width()) << width;
        // The buttons end under the area's trailing edge.
        const int areaRight = view->gridArea()->mapTo(view.get(), QPoint(view->gridArea()->width(), 0)).x();
        const int barRight = view->actionBar()->mapTo(view.get(), QPoint(view->actionBar()->width(), 0)).x();
        EXPECT_EQ(barRight, areaRight) << width;
    }
    // Two columns: the four states fill two rows.
    const auto& cells = view->gridCells();
    EXPECT_EQ(cells[0].editor->mapTo(view.get(), QPoint()).y(), cells[1].editor->mapTo(view.get(), QPoint()).y());
    EXPECT_LT(cells[1].editor->mapTo(view.get(), QPoint()).y(), cells[2].editor->mapTo(view.get(), QPoint()).y());
    EXPECT_EQ(view->gridSpacing(), 16);
    EXPECT_EQ(view->headerRowHeight(), 24);
    ASSERT_EQ(view->columns().size(), 2u);
    EXPECT_EQ(view->columns()[0].minimumWidth, 10);
    EXPECT_FALSE(view->columns()[0].maximumWidth);
}

TEST_F(LabelScreen, ThreeGridsLeaveOneCellInTheLastRowAndNoGridsStillDrawTheArea)
{
    useResources({}, {{"trio", {0, 1, 2}}, {"empty", {}}});
    showTessuk();
    choose("Trio", "trio");
    const auto& cells = view->gridCells();
    ASSERT_EQ(cells.size(), 3u);
    const int left = cells[0].editor->mapTo(view.get(), QPoint()).x();
    EXPECT_EQ(cells[2].editor->mapTo(view.get(), QPoint()).x(), left);
    EXPECT_GT(cells[2].editor->mapTo(view.get(), QPoint()).y(), cells[0].editor->mapTo(view.get(), QPoint()).y());
    test::saveUiShot(*view, "label", "label-tab-three-grids");

    // A layout without grids has no preview, so it has no tile.
    EXPECT_EQ(tile("Empty"), nullptr);
}

TEST_F(LabelScreen, ALayoutWithoutGridsStillDrawsTheArea)
{
    // A device label none of whose grids was ever written.
    showTessuk(scenarioWithLabel({{"grids", json::object()}}));
    EXPECT_EQ(model->selectedLayout()->name, "Device");
    EXPECT_TRUE(view->gridCells().empty());
    EXPECT_TRUE(view->gridArea()->isVisible());
    // Only its margins above and below remain.
    EXPECT_GT(view->gridArea()->height(), 0);
    // The style list is as tall as the area, or as its own tiles where the area is shorter: none is cut.
    EXPECT_EQ(view->styleList()->height(), std::max(view->gridArea()->height(), view->styleList()->sizeHint().height()));
    EXPECT_GT(view->styleList()->height(), view->gridArea()->height());
    test::saveUiShot(*view, "label", "label-tab-no-grids");
}

TEST_F(LabelScreen, DamagedSavedGridsAreNamedInTheTab)
{
    // Two of the device's saved grids are no grid documents: the rest shows, and the tab says so.
    json grids = {{"0", minimalGrid(0)}, {"1", "{\"widgets\": [ broken"}, {"2", "not a grid"}, {"3", minimalGrid(3)}};
    showTessuk(scenarioWithLabel({{"grids", grids}}));
    ASSERT_NE(view->damagedGridsNotice(), nullptr);
    EXPECT_TRUE(view->damagedGridsNotice()->isVisible());
    EXPECT_EQ(model->epdLayoutService()->damagedDeviceGrids().size(), 2u);
    EXPECT_TRUE(view->damagedGridsNotice()->text().contains("could not be read"));
    test::saveUiShot(*view, "label", "label-tab-damaged-grids");
}

TEST_F(LabelScreen, SoundOrUnwrittenGridsNeedNoNotice)
{
    showTessuk(scenarioWithLabel({{"grids", json::object()}}));
    EXPECT_FALSE(view->damagedGridsNotice()->isVisible());
    EXPECT_TRUE(model->epdLayoutService()->damagedDeviceGrids().empty());
}

TEST_F(LabelScreen, TheCallbackIsRegisteredWhileTheScreenIsShown)
{
    startOnTessuk();
    // Registering the callback calls it at once: the model refreshes its devices.
    int before = model->refreshCount();
    makeView();
    EXPECT_TRUE(view->isDriverCallbackRegistered());
    ASSERT_TRUE(test::processEventsUntil([&] { return model->refreshCount() > before; }));
    ASSERT_TRUE(quiet());

    view->hide();
    EXPECT_FALSE(view->isDriverCallbackRegistered());
    client->notificationQueue().sync([] {});
    drainMain();

    // Showing again registers anew, which the client refuses for a name still registered.
    before = model->refreshCount();
    view->show();
    EXPECT_TRUE(view->isDriverCallbackRegistered());
    ASSERT_TRUE(test::processEventsUntil([&] { return model->refreshCount() > before; }));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(view->currentContent(), view->readyView());
}

// ---- the style list

TEST_F(LabelScreen, OneLayoutShowsTheFeaturedTileAlone)
{
    useResources({});
    showTessuk();
    ASSERT_EQ(model->layouts().size(), 1u);
    ASSERT_NE(view->featuredTile(), nullptr);
    EXPECT_EQ(view->featuredTile()->layoutName(), "Device");
    EXPECT_EQ(view->featuredTile()->style(), EPDLayoutView::Style::featured);
    EXPECT_TRUE(view->featuredTile()->isSelected());
    EXPECT_EQ(view->stylesHeading(), nullptr);
    EXPECT_TRUE(view->standardTiles().empty());
}

TEST_F(LabelScreen, TilesAreNamedCapitalisedAndOnlyLayoutsWithAPreviewHaveOne)
{
    useResources({"minimal"}, {{"MINIMAL", {0, 1, 2, 3}}, {"nobusy", {0, 1, 3}}});
    showTessuk();
    ASSERT_EQ(model->layouts().size(), 4u);
    ASSERT_NE(view->stylesHeading(), nullptr);
    EXPECT_EQ(view->stylesHeading()->text(), "Styles");
    EXPECT_EQ(view->stylesHeading()->font().letterSpacing(), 1);
    QStringList names = tileNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Minimal", "Minimal"}));
    for (const auto& t : view->standardTiles()) {
        EXPECT_EQ(t->style(), EPDLayoutView::Style::standard);
        EXPECT_FALSE(t->isSelected());
    }
    EXPECT_EQ(tile("Nobusy"), nullptr);
}

TEST_F(LabelScreen, WithoutAPreviewOfTheFirstLayoutTheOthersStillShow)
{
    // A device label whose active grid was never written: the device's layout has no preview.
    json grids = json::object();
    for (int s : {0, 1, 3})
        grids[std::to_string(s)] = minimalGrid(s);
    useResources({"minimal", "classic"});
    showTessuk(scenarioWithLabel({{"grids", grids}}));
    ASSERT_EQ(model->layouts().size(), 3u);
    EXPECT_EQ(model->epdGridsImg().count("Device"), 0u);
    EXPECT_EQ(view->featuredTile(), nullptr);
    ASSERT_NE(view->stylesHeading(), nullptr);
    QStringList names = tileNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Classic", "Minimal"}));
    // The device's three grids are still shown: the last row holds one cell on the left.
    const auto& cells = view->gridCells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[2].editor->mapTo(view.get(), QPoint()).x(), cells[0].editor->mapTo(view.get(), QPoint()).x());
}

TEST_F(LabelScreen, ATapSelectsItsLayoutAndATapOnTheCurrentOneChangesNothing)
{
    showTessuk();
    const auto grids = model->epdGrids();
    std::vector<EPDGridContainerView*> editors;
    for (const auto& c : view->gridCells())
        editors.push_back(c.editor);
    tap(view->featuredTile());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(model->selectedLayoutIndex(), 0);
    EXPECT_EQ(model->epdGrids(), grids);
    ASSERT_EQ(view->gridCells().size(), editors.size());
    for (size_t i = 0; i < editors.size(); ++i)
        EXPECT_EQ(view->gridCells()[i].editor, editors[i]);

    choose("Minimal", "minimal");
    EXPECT_EQ(model->selectedLayout()->name, "minimal");
    ASSERT_NE(tile("Minimal"), nullptr);
    EXPECT_TRUE(tile("Minimal")->isSelected());
    EXPECT_FALSE(view->featuredTile()->isSelected());
    for (const auto& c : view->gridCells())
        EXPECT_EQ(c.grid->fileName.rfind("minimal.", 0), 0u) << c.grid->fileName;
    test::saveUiShot(*tile("Minimal"), "label", "label-tab-selected-standard");
}

TEST_F(LabelScreen, SwitchingLayoutsFadesTheNewCellsIn)
{
    showTessuk();
    view->setLayoutSwitchDuration(EPDView::layoutSwitchSeconds);
    // The opacity of the new cells as the screen has just built them.
    std::vector<double> startAlpha;
    QPointer<QWidget> cell;
    auto observer = model->epdGridsPublisher().sink([&](const auto&) {
        if (view->gridCells().empty() || !view->gridCells().front().editor)
            return;
        cell = view->gridCells().front().editor->parentWidget();
        startAlpha.push_back(Animator::alphaValue(cell));
    });
    startAlpha.clear();
    tap(tile("Classic"));
    ASSERT_TRUE(test::processEventsUntil([&] { return model->selectedLayout()->name == "classic"; }));
    EXPECT_EQ(startAlpha, std::vector<double>{0.0});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(test::processEventsUntil([&] { return cell && Animator::alphaValue(cell) == 1.0; }));
    ASSERT_TRUE(editorsDrawn());
}

// ---- the header, the captions and the actions

TEST_F(LabelScreen, CaptionsShowTheStatesInCapitalsAndOnlyTheWordIsTranslated)
{
    useResources({"minimal"}, {}, R"({"EPD_LABEL_TITLE": "Etikett", "Active": "Aktiv", "Ejected": "Ausgeworfen"})");
    showTessuk();
    EXPECT_EQ(captions(), (std::vector<std::string>{"EJECTED Etikett", "LOCKED Etikett", "ACTIVE Etikett", "LOST Etikett"}));
    const auto& c = view->gridCells().front();
    EXPECT_EQ(c.stateCaption->font().letterSpacing(), 1);
    EXPECT_TRUE(c.stateCaption->font().bold());
}

TEST_F(LabelScreen, AFreshDeviceHasBothButtonsOffAndAnEditTurnsThemOn)
{
    showTessuk();
    EXPECT_FALSE(view->revertButton()->isEnabled());
    EXPECT_FALSE(view->updateButton()->isEnabled());
    EXPECT_FALSE(view->progressDisplay()->isVisible());
    EXPECT_EQ(view->revertButton()->text(), "Revert Changes");
    EXPECT_EQ(view->updateButton()->text(), "Update Device");

    // The editor reports an edit of its grid.
    view->gridCells().front().editor->onWidgetChanged();
    EXPECT_TRUE(model->hasChanges());
    EXPECT_TRUE(view->revertButton()->isEnabled());
    EXPECT_TRUE(view->updateButton()->isEnabled());

    // Revert reads the layouts again and turns both off.
    view->revertButton()->click();
    ASSERT_TRUE(quiet());
    EXPECT_FALSE(model->hasChanges());
    EXPECT_FALSE(view->revertButton()->isEnabled());
    EXPECT_FALSE(view->updateButton()->isEnabled());
}

TEST_F(LabelScreen, UpdatingAnotherLayoutWritesItAndSelectsTheFirstAgain)
{
    showTessuk();
    choose("Minimal", "minimal");
    EXPECT_TRUE(view->updateButton()->isEnabled());
    EXPECT_FALSE(view->revertButton()->isEnabled());

    std::vector<int> bar;
    auto observer = model->completedGridWriteCountPublisher().sink([&](int) {
        if (view->progressDisplay()->isVisibleTo(view.get()))
            bar.push_back(view->progressBar()->value());
    });
    view->updateButton()->click();
    EXPECT_TRUE(view->needExport());
    EXPECT_TRUE(view->progressDisplay()->isVisible());
    EXPECT_EQ(view->progressTitle()->text(), "Update Device Label");
    ASSERT_TRUE(quiet());
    EXPECT_FALSE(view->needExport());
    EXPECT_EQ(bar, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(gridWrites(), 4);
    EXPECT_EQ(resources(kLabelCommand), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}}));
    // The label shown, the device's layout read back is the selected one again.
    EXPECT_EQ(model->selectedLayoutIndex(), 0);
    EXPECT_TRUE(view->featuredTile()->isSelected());
    EXPECT_FALSE(view->updateButton()->isEnabled());

    // One second after the fourth write the display goes.
    EXPECT_TRUE(view->progressDisplay()->isVisible());
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)}));
    fireLinger();
    EXPECT_FALSE(view->progressDisplay()->isVisible());
    EXPECT_TRUE(alerts()->shown.empty());
}

TEST_F(LabelScreen, FewerThanFourGridsKeepTheProgressUntilItIsClosed)
{
    useResources({}, {{"duo", {0, 2}}});
    showTessuk();
    choose("Duo", "duo");
    view->updateButton()->click();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(gridWrites(), 2);
    EXPECT_TRUE(delayed.empty());
    EXPECT_TRUE(view->progressDisplay()->isVisible());
    EXPECT_EQ(view->progressBar()->value(), 50);
    EXPECT_TRUE(resources(kLabelCommand).empty());
    test::saveUiShot(*view, "label", "label-tab-progress-half");
    test::saveUiShot(*view->actionBar(), "label", "label-tab-action-bar-progress");

    view->progressCloseButton()->click();
    EXPECT_FALSE(view->progressDisplay()->isVisible());
    EXPECT_FALSE(model->isUpdating());
}

TEST_F(LabelScreen, TheCloseControlKeepsTheWritesThatRun)
{
    showTessuk();
    choose("Minimal", "minimal");
    view->updateButton()->click();
    view->progressCloseButton()->click();
    EXPECT_FALSE(view->progressDisplay()->isVisible());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(gridWrites(), 4);
    // None of them counted: the label is not shown, the display stays closed.
    EXPECT_TRUE(resources(kLabelCommand).empty());
    EXPECT_FALSE(view->progressDisplay()->isVisible());
}

TEST_F(LabelScreen, EveryPressExportsEachGridOnce)
{
    showTessuk();
    choose("Minimal", "minimal");
    view->updateButton()->click();
    drainMain();
    view->updateButton()->click();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(gridWrites(), 8);
}

}  // namespace
