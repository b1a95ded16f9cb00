// The desktop application's main window: a window of fixed width with the main view controller
// as its content and a compact toolbar (the Usage / Status / Label control in the middle, Feedback
// and Settings at the end). It switches the main view controller's tab views by hiding all but
// one, fits the window to the tab (only Usage can grow in height, and its height is remembered
// while another tab is shown) and composes the feedback mail. On a screen whose available area is
// smaller than that the window takes the area there is and the tab's content scrolls inside it.
// Main thread only.
#pragma once

#include "ui/shell/ToolbarItemIdentifier.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMainWindow;
class QMenuBar;
class QScrollArea;
class QToolBar;
class QToolButton;
class QVariantAnimation;
class QWidget;

namespace quiven {
class Container;
class DriverClient;
}

namespace quiven::shell {

class MainViewController;
class SegmentedControl;

class WindowController : public QObject {
public:
    // The window's default content size: the initial and minimum size, the fixed width and the
    // size of every tab but Usage.
    static constexpr QSize kDefaultContentSize{785, 568};
    static constexpr int kResizeDurationMs = 500;

    // Builds the window with the main scene's controller as content (given the registry when it
    // is a MainViewController), the toolbar, and the Usage tab shown at the default size.
    explicit WindowController(std::shared_ptr<Container> container);
    // Closes and deletes the window.
    ~WindowController() override;
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    // The window controller of a window this class made; none for any other.
    static WindowController* of(const QWidget* window);

    QMainWindow* window() const { return window_.data(); }
    MainViewController* mainViewController() const;

    // Centres, raises and shows the window, unless a launch option says this run is headless
    // (disableLoginItem, quivenLaunchLoginItemMigration, resetDefaults).
    void showWindow();

    // Selects the segment with the tag (0 Usage, 1 Status, 2 Label), then shows the tab of the
    // segment selected afterwards.
    void selectTab(int tag);
    // The tab control's action: shows the tab of the selected segment.
    void segmentedControlValueChanged();
    // Shows the settings: no segment selected, the Settings button on.
    void showSettings();
    // Composes the feedback mail; a mail client that cannot be opened is reported in an alert.
    void sendFeedback();
    // The feedback mail's body: the application's and the system's versions, then the devices.
    std::string feedbackBody() const;

    // The toolbar's identifiers: all, the centred one, the trailing ones (in order).
    static std::vector<ToolbarItemIdentifier> allToolbarItemIdentifiers();
    static std::vector<ToolbarItemIdentifier> centeredToolbarItemIdentifiers();
    static std::vector<ToolbarItemIdentifier> trailingToolbarItemIdentifiers();
    // The toolbar's item of the identifier; none for an identifier it does not hold.
    QWidget* toolbarItem(ToolbarItemIdentifier identifier) const;

    static QString settingsTitle();
    static QString feedbackTitle();
    static QStringList tabTitles();

    SegmentedControl* segmentedControl() const { return segmentedControl_; }
    QToolButton* settingsButton() const { return settingsButton_; }
    QToolBar* toolbar() const { return toolbar_; }
    const std::optional<QSize>& oldUsageContentSize() const { return oldUsageContentSize_; }

    // Puts the application's main menu at the window's top (the window then owns it), keeping
    // the content size.
    void attachMenuBar(QMenuBar* menu);

    // The window's content size (the area below the toolbar), and whether the user may change its
    // height.
    QSize contentSize() const;
    bool isResizable() const { return resizable_; }
    // The running resize animation (tests move its time); none while no resize runs.
    QVariantAnimation* resizeAnimation() const;

private:
    void setupToolbar();
    // What the window adds above its content: the toolbar and an attached menu bar.
    int chromeHeight() const;
    void switchTab();
    // The views are held weakly: the Label view goes when the window closes.
    using ViewList = std::vector<QPointer<QWidget>>;
    void showChildView(QWidget* view, const ViewList& views);
    const ViewList& childViews(MainViewController& controller);
    void prepareForUsage();
    void prepareFixedSize();
    void setResizable(bool resizable);
    void resize(QSize contentSize, bool animated);
    void applyContentSize(QSize contentSize);
    // The room the screen's available area leaves the window inside its frame.
    QSize roomOnScreen() const;
    // The window's size for a content of that height: the fixed width and the height with the
    // toolbar, each no larger than the room on the screen.
    QSize fittedSize(int contentHeight) const;
    // The width the vertical scroll bar adds to the window in that room: none where the content
    // fits in height.
    int scrollBarRoom(QSize room) const;
    // The content's least size for the room on the screen.
    void fitContentWidth();
    // The window's size and place again for the room on its screen, when that room has changed.
    void fitToScreen();
    void setSettingsButton(bool on);
    void saveFrame() const;
    void restoreFrame();

    std::shared_ptr<Container> container_;
    QPointer<QMainWindow> window_;
    // The central widget, scrolling the main view controller's view.
    QScrollArea* scrollArea_ = nullptr;
    QPointer<QWidget> content_;
    QSize fittedRoom_;
    QToolBar* toolbar_ = nullptr;
    SegmentedControl* segmentedControl_ = nullptr;
    QToolButton* feedbackButton_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    std::optional<QSize> oldUsageContentSize_;
    bool firstLaunch_ = true;
    std::optional<ViewList> allViewsCache_;
    bool resizable_ = false;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace quiven::shell
