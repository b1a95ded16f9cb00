// The Label tab's screen. Under a header (the title, the device row with its info and eject
// buttons, and the editing hint for a device with a label) it shows what the model's state asks
// for: the placeholder for the portable model while no device is chosen, the notice for a model
// without a label, "Loading labels..." while the layouts are read, and then the editor: the style
// list of layout tiles on the left, one grid editor per label state of the selected layout on the
// right, and under them the action bar with the write progress and the "Revert Changes" and
// "Update Device" buttons.
//
// The screen holds almost no logic: it redraws from the model's published fields and turns taps
// and the grid editors' callbacks into calls on the model. While shown it keeps the model's
// driver-client callback registered. Main thread.
#pragma once

#include "label/service/EPDGrid.h"
#include "platform/combine/AnyCancellable.h"
#include "ui/label/FramePreferenceKey.h"

#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quiven {

class EPDGridContainerView;
struct EPDGridContainerViewRepresentable;
class EPDHeaderControlsView;
class EPDLayoutView;
class EPDViewModel;
class NoDeviceConnectedView;
class UnsupportedEPDEditorContentView;

class EPDView : public QWidget {
public:
    using DeviceAction = std::function<void(const std::optional<std::string>& fguid)>;

    // One column of the grid editor area: flexible from its minimum width, without a maximum.
    struct GridColumn {
        int minimumWidth = 10;
        std::optional<int> maximumWidth;
    };

    // One grid editor of the grid editor area with its caption.
    struct GridCell {
        std::shared_ptr<EPDGrid> grid;
        QPointer<EPDGridContainerView> editor;
        QPointer<QLabel> stateCaption;  // the state's name in capitals
        QPointer<QLabel> labelCaption;  // "Label"
    };

    static constexpr int editorWidth = 240;
    static constexpr int editorHeight = 146;
    // The time over which the grid editor area changes to another layout.
    static constexpr double layoutSwitchSeconds = 0.25;

    EPDView(std::shared_ptr<EPDViewModel> viewModel, bool needExport, DeviceAction didTapInfoButton,
            DeviceAction didTapEjectButton, int gridSpacing = 16, QWidget* parent = nullptr);
    ~EPDView() override;

    const std::shared_ptr<EPDViewModel>& viewModel() const { return viewModel_; }
    bool needExport() const { return needExport_; }
    int gridSpacing() const { return gridSpacing_; }
    // The grid editor area's size as last reported; 0 x 0 until it has been laid out.
    QSize epdGridFrame() const { return epdGridFrame_; }
    int headerRowHeight() const { return headerRowHeight_; }
    const std::vector<GridColumn>& columns() const { return columns_; }
    // Whether the model's driver-client callback is registered (from showing to hiding).
    bool isDriverCallbackRegistered() const { return callbackRegistered_; }
    // The switch of layouts lasts layoutSwitchSeconds unless set otherwise (tests use 0).
    void setLayoutSwitchDuration(double seconds) { layoutSwitchDuration_ = seconds; }

    // ---- the header
    QLabel* titleLabel() const { return title_; }
    EPDHeaderControlsView* headerControls() const { return controls_; }
    QLabel* hintLabel() const { return hint_; }
    // Says that saved grids of the device could not be read; shown with the editor only then.
    QLabel* damagedGridsNotice() const { return damagedNotice_; }

    // ---- the content of each state; the current one is the one shown
    QWidget* currentContent() const;
    NoDeviceConnectedView* noDeviceView() const { return noDevice_; }
    UnsupportedEPDEditorContentView* unsupportedView() const { return unsupported_; }
    QWidget* loadingView() const { return loading_; }
    QLabel* loadingLabel() const { return loadingText_; }
    QWidget* readyView() const { return ready_; }

    // ---- the editor
    QWidget* styleList() const { return styleList_; }
    // None when the first layout has no picture.
    EPDLayoutView* featuredTile() const { return featured_; }
    QLabel* stylesHeading() const { return stylesHeading_; }
    const std::vector<QPointer<EPDLayoutView>>& standardTiles() const { return standard_; }
    QWidget* gridArea() const { return gridArea_; }
    const std::vector<GridCell>& gridCells() const { return cells_; }
    QWidget* actionBar() const { return actionBar_; }
    QWidget* progressDisplay() const { return progress_; }
    QLabel* progressTitle() const { return progressTitle_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QPushButton* progressCloseButton() const { return progressClose_; }
    QPushButton* revertButton() const { return revert_; }
    QPushButton* updateButton() const { return update_; }

    // A tile's tap: selects its layout (the index of the last build), in a task of its own.
    void tapTile(EPDLayoutView* tile);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A tile's single click is its tap.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct EPDGridFrameKey : FramePreferenceKey<EPDGridFrameKey> {};

    QWidget* makeHeader();
    QWidget* makeLoadingView();
    QWidget* makeReadyView();
    QWidget* makeActionBar();
    void observeModel();

    void refreshHeader();
    void refreshContent();
    void rebuildStyleList();
    void rebuildGridCells();
    void refreshActions();
    // The grid editor area reports its frame; the style list and the action bar follow.
    void gridFrameReported(const EPDGridFrameKey::Value& frame);
    // The style list as tall as the grid area, and never shorter than its own items.
    void fitStyleList();
    void updateDevice();
    EPDGridContainerViewRepresentable representable(const std::shared_ptr<EPDGrid>& grid) const;

    std::shared_ptr<EPDViewModel> viewModel_;
    bool needExport_;
    DeviceAction didTapInfoButton_;
    DeviceAction didTapEjectButton_;
    int gridSpacing_;
    QSize epdGridFrame_{0, 0};
    EPDGridFrameKey::Value reportedGridFrame_ = EPDGridFrameKey::defaultValue();
    const int headerRowHeight_ = 24;
    const std::vector<GridColumn> columns_{GridColumn{}, GridColumn{}};
    double layoutSwitchDuration_ = layoutSwitchSeconds;
    bool callbackRegistered_ = false;

    QLabel* title_ = nullptr;
    EPDHeaderControlsView* controls_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* damagedNotice_ = nullptr;
    QStackedWidget* content_ = nullptr;
    NoDeviceConnectedView* noDevice_ = nullptr;
    UnsupportedEPDEditorContentView* unsupported_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* loadingText_ = nullptr;
    QWidget* ready_ = nullptr;
    QWidget* styleList_ = nullptr;
    QVBoxLayout* styleItems_ = nullptr;
    EPDLayoutView* featured_ = nullptr;
    QLabel* stylesHeading_ = nullptr;
    std::vector<QPointer<EPDLayoutView>> standard_;
    std::vector<std::pair<QPointer<EPDLayoutView>, std::optional<int>>> tileIndices_;
    QWidget* gridArea_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    std::vector<GridCell> cells_;
    std::optional<int> cellsLayoutIndex_;
    QWidget* actionBar_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* progressTitle_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* progressClose_ = nullptr;
    QPushButton* revert_ = nullptr;
    QPushButton* update_ = nullptr;
    std::vector<platform::combine::AnyCancellable> observers_;
};

}  // namespace quiven
