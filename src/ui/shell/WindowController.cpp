#include "ui/shell/WindowController.h"


#include "shell/Container.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/host/HostInfo.h"
#include "foundation/preferences/Preferences.h"
#include "foundation/support/SupportMail.h"
#include "label/service/Environment.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/kit/FocusMark.h"
#include "ui/kit/Image.h"
#include "ui/kit/LayoutCheck.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/ScreenPlacement.h"
#include "ui/kit/MediaTimingFunction.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/shell/AppearingHostingView.h"
#include "ui/shell/MainViewController.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/status/DeviceSummary.h"
#include "ui/usage/UsageController.h"

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <sstream>

namespace quiven::shell {

namespace {

constexpr const char* kToolbarIdentifier = "QuivenMainWindow-Toolbar";
constexpr const char* kFrameAutosaveName = "quivenMainWindow";
constexpr const char* kControllerProperty = "quivenWindowController";

// The standard defaults' key of the window's saved frame.
std::string frameKey() { return std::string("NSWindow Frame ") + kFrameAutosaveName; }

// The system symbol at the point size, or an empty image when there is no such symbol.
QIcon symbolIcon(const char* name, double pointSize, const QColor& tint)
{
    auto symbol = kit::Image::systemSymbol(name);
    if (!symbol)
        return QIcon();
    auto configured = symbol->withSymbolConfiguration({pointSize});
    return (configured ? *configured : *symbol).icon(tint);
}

// A text Info value when it is text and not empty.
std::optional<std::string> infoText(const std::string& key)
{
    const nlohmann::json info = platform::bundle::main().info;
    const auto it = info.find(key);
    if (it == info.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

std::string appVersionText()
{
    const auto shortVersion = infoText("CFBundleShortVersionString");
    const auto build = infoText("CFBundleVersion");
    if (shortVersion && build)
        return *shortVersion + " (" + *build + ")";
    if (shortVersion)
        return *shortVersion;
    if (build)
        return *build;
    return "Unknown";
}

// The operating system's version as major.minor.patch, each missing part 0.
std::string osVersionText()
{
    int parts[3] = {0, 0, 0};
    if (const auto version = osProductVersion()) {
        std::istringstream in(*version);
        std::string part;
        for (int i = 0; i < 3 && std::getline(in, part, '.'); ++i) {
            try {
                parts[i] = std::stoi(part);
            } catch (...) {
                break;
            }
        }
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

// The support mailbox, as the feedback alert names it.
std::string supportAddress()
{
    const QUrl url = CONTACT_SUPPORT_BASE_URL();
    return url.path().toStdString();
}

// Saves the window's frame in the standard defaults when it moves, hides or closes (not at every
// step of a resize: the size is the controller's to set at each start).
class FrameWatcher : public QObject {
public:
    explicit FrameWatcher(QMainWindow* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Hide || event->type() == QEvent::Close) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isVisible() || event->type() != QEvent::Move) {
                // The frame's place (where move() puts it back) and the window's size.
                const QPoint at = w->frameGeometry().topLeft();
                platform::defaults::Defaults::standard().set(
                    frameKey(), fmt(at.x()) + " " + fmt(at.y()) + " " + fmt(w->width()) + " " + fmt(w->height()));
            }
        }
        return false;
    }

private:
    static std::string fmt(int n) { return std::to_string(n); }
};

}  // namespace

WindowController::WindowController(std::shared_ptr<Container> container) : container_(std::move(container))
{
    auto* window = new QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    window_ = window;
    window->setObjectName(kFrameAutosaveName);
    window->setWindowTitle("quiven");
    // The title stays in the window's record (the window list, the Window menu) but is not drawn.
    window->setProperty("titleVisibility", "hidden");
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setProperty(kControllerProperty, QVariant::fromValue<QObject*>(this));
    window->setUnifiedTitleAndToolBarOnMac(true);

    QWidget* content = StoryboardManager::instantiateController<QWidget>(StoryboardName::main, SceneIdentifier::mainController);
    if (auto* main = dynamic_cast<MainViewController*>(content)) {
        main->inject(container_);
        main->loadViewIfNeeded();
    }
    // The tab's content keeps its size and scrolls where the screen has no room for the window.
    scrollArea_ = new QScrollArea(window);
    scrollArea_->setObjectName("mainContentScrollArea");
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    // No stop of its own for Tab: the keyboard goes from control to control inside it, and the
    // area brings the one it reaches into sight.
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    content_ = content ? content : new QWidget;
    content_->setMinimumSize(kDefaultContentSize);
    scrollArea_->setWidget(content_);
    window->setCentralWidget(scrollArea_);

    setupToolbar();
    setResizable(false);
    if (firstLaunch_) {
        switchTab();
        firstLaunch_ = false;
    }
    restoreFrame();
    resize(kDefaultContentSize, false);
    new FrameWatcher(window);
    // Fitted to its screen's available area once the window manager has framed it, and again
    // whenever it is shown or moved to another screen.
    new kit::ScreenWatcher(window, [this] { fitToScreen(); });
    kit::setMainWindow(window);
}

WindowController::~WindowController()
{
    if (animation_)
        animation_->stop();
    delete window_.data();
}

WindowController* WindowController::of(const QWidget* window)
{
    if (!window)
        return nullptr;
    return dynamic_cast<WindowController*>(window->property(kControllerProperty).value<QObject*>());
}

MainViewController* WindowController::mainViewController() const
{
    return dynamic_cast<MainViewController*>(content_.data());
}

std::vector<ToolbarItemIdentifier> WindowController::allToolbarItemIdentifiers()
{
    return {shell::allToolbarItemIdentifiers.begin(), shell::allToolbarItemIdentifiers.end()};
}
std::vector<ToolbarItemIdentifier> WindowController::centeredToolbarItemIdentifiers()
{
    return {ToolbarItemIdentifier::segmentedMenu};
}
std::vector<ToolbarItemIdentifier> WindowController::trailingToolbarItemIdentifiers()
{
    return {ToolbarItemIdentifier::feedbackButton, ToolbarItemIdentifier::settingsButton};
}

QString WindowController::settingsTitle()
{
    return isMacOSOlderThan13() ? QString::fromStdString(L10n::text("MAIN_MENU_PREFERENCES", "Preferences", "")) : QString::fromStdString(L10n::text("MAIN_MENU_SETTINGS", "Settings", ""));
}
QString WindowController::feedbackTitle() { return QString::fromStdString(L10n::text("MAIN_MENU_FEEDBACK", "Feedback", "")); }
QStringList WindowController::tabTitles()
{
    QStringList titles{QString::fromStdString(L10n::text("MAIN_MENU_USAGE", "Usage", "")), QString::fromStdString(L10n::text("MAIN_MENU_STATUS", "Status", ""))};
    if (Environment::isEPDEditorEnabled())
        titles << QString::fromStdString(L10n::text("MAIN_MENU_LABEL", "Label", ""));
    return titles;
}

QWidget* WindowController::toolbarItem(ToolbarItemIdentifier identifier) const
{
    return toolbar_ ? toolbar_->findChild<QWidget*>(rawValue(identifier)) : nullptr;
}

void WindowController::setupToolbar()
{
    if (!window_)
        return;
    toolbar_ = new QToolBar(window_);
    toolbar_->setObjectName(kToolbarIdentifier);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar_->toggleViewAction()->setVisible(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setStyleSheet(QStringLiteral("QToolBar { border: none; border-bottom: 1px solid %1; padding: 6px 10px; spacing: 8px; }")
                                .arg(kit::separatorColor().name(QColor::HexArgb)));

    segmentedControl_ = new SegmentedControl(tabTitles(), toolbar_);
    segmentedControl_->setObjectName(rawValue(ToolbarItemIdentifier::segmentedMenu));
    segmentedControl_->setToolTip(QString::fromStdString(L10n::text("MAIN_MENU_SEGMENTED_CONTROL_TOOLTIP", "Switch between Usage, Status and Label.", "")));
    segmentedControl_->setOnValueChanged([this] { segmentedControlValueChanged(); });

    const QColor feedbackTint(255, 255, 255, 204);
    feedbackButton_ = new QToolButton(toolbar_);
    feedbackButton_->setObjectName(rawValue(ToolbarItemIdentifier::feedbackButton));
    feedbackButton_->setText(feedbackTitle());
    feedbackButton_->setIcon(symbolIcon("bubble.left.and.text.bubble.right", 11, feedbackTint));
    feedbackButton_->setIconSize(QSize(13, 13));
    feedbackButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    feedbackButton_->setToolTip(QString::fromStdString(L10n::text("MAIN_MENU_FEEDBACK_TOOLTIP", "Send feedback to quiven", "")));
    // The platform's 11-point system font: 11 pixels at our resolution.
    QFont small = feedbackButton_->font();
    small.setPixelSize(11);
    feedbackButton_->setFont(small);
    QColor back = window_->palette().color(QPalette::Base);
    back.setAlphaF(0.2f);
    QColor border = kit::separatorColor();
    border.setAlphaF(0.3f);
    feedbackButton_->setStyleSheet(
        QStringLiteral("QToolButton { color: rgba(255,255,255,0.8); background: %1; border: 0.5px solid %2;"
                       " border-radius: 6px; padding: 0px 2px; }")
            .arg(back.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    // 78 points wide, or as much wider as the title needs to be drawn whole (on a scaled
    // screen the text is laid out unhinted and comes out wider, and so would a translation).
    feedbackButton_->setFixedSize(std::max(78, kit::widthForWholeText(*feedbackButton_)), 22);
    while (!kit::drawsTextWhole(*feedbackButton_) && feedbackButton_->width() < 2 * 78)
        feedbackButton_->setFixedWidth(feedbackButton_->width() + 1);
    connect(feedbackButton_, &QToolButton::clicked, this, [this] { sendFeedback(); });
    kit::FocusMark::install(feedbackButton_);

    settingsButton_ = new QToolButton(toolbar_);
    settingsButton_->setObjectName(rawValue(ToolbarItemIdentifier::settingsButton));
    settingsButton_->setCheckable(true);
    settingsButton_->setAutoRaise(true);
    settingsButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    settingsButton_->setIconSize(QSize(17, 17));
    settingsButton_->setToolTip(settingsTitle());
    settingsButton_->setAccessibleName(settingsTitle());
    settingsButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    // A click on the button while the settings are shown leaves it on.
    connect(settingsButton_, &QToolButton::clicked, this, [this] { showSettings(); });
    kit::FocusMark::install(settingsButton_);
    setSettingsButton(false);

    // The leading placeholder as wide as the trailing items keeps the tab control in the middle.
    auto* leading = new QWidget(toolbar_);
    leading->setFixedWidth(feedbackButton_->width() + settingsButton_->sizeHint().width() + 8);
    auto spacer = [this] {
        auto* s = new QWidget(toolbar_);
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return s;
    };
    toolbar_->addWidget(leading);
    toolbar_->addWidget(spacer());
    toolbar_->addWidget(segmentedControl_);
    toolbar_->addWidget(spacer());
    toolbar_->addWidget(feedbackButton_);
    toolbar_->addWidget(settingsButton_);
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);
}

void WindowController::setSettingsButton(bool on)
{
    if (!settingsButton_)
        return;
    settingsButton_->setChecked(on);
    const QPalette palette = settingsButton_->palette();
    const QColor tint = on ? palette.color(QPalette::WindowText) : palette.color(QPalette::PlaceholderText);
    settingsButton_->setIcon(symbolIcon("gearshape", 17, tint));
}

void WindowController::showWindow()
{
    const Preferences& options = Preferences::shared();
    if (options.quivenLaunchDisableLoginItem || options.quivenLaunchLoginItemMigration || options.quivenLaunchResetDefaults)
        return;
    if (!window_)
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window_->move(kit::centeredOnScreen(window_->frameGeometry().size(), screen->availableGeometry()));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WindowController::selectTab(int tag)
{
    if (segmentedControl_)
        segmentedControl_->selectSegment(tag);
    switchTab();
}

void WindowController::segmentedControlValueChanged() { switchTab(); }

void WindowController::switchTab()
{
    MainViewController* main = mainViewController();
    if (!main || !segmentedControl_)
        return;
    setSettingsButton(false);
    const ViewList& views = childViews(*main);
    switch (segmentedControl_->selectedSegment()) {
    case 0:
        prepareForUsage();
        showChildView(main->usageChildView, views);
        break;
    case 1:
        prepareFixedSize();
        main->loadStatusController();
        showChildView(main->statusChildView, views);
        break;
    case 2:
        prepareFixedSize();
        showChildView(main->epdChildView.data(), views);
        break;
    default:
        break;
    }
}

void WindowController::showSettings()
{
    MainViewController* main = mainViewController();
    if (!main)
        return;
    const ViewList& views = childViews(*main);
    if (segmentedControl_)
        segmentedControl_->setSelectedSegment(-1);
    setSettingsButton(true);
    prepareFixedSize();
    showChildView(main->preferencesChildView, views);
}

const WindowController::ViewList& WindowController::childViews(MainViewController& main)
{
    if (!allViewsCache_) {
        ViewList views{main.usageChildView, main.statusChildView, main.preferencesChildView};
        if (main.epdChildView)
            views.emplace_back(main.epdChildView.data());
        allViewsCache_ = std::move(views);
    }
    return *allViewsCache_;
}

void WindowController::showChildView(QWidget* view, const ViewList& views)
{
    MainViewController* main = mainViewController();
    if (main && main->usageChildView && !main->usageChildView->isHidden() && main->usageChildView != view &&
        main->usageController)
        main->usageController->closeBarPopovers();
    for (const QPointer<QWidget>& candidate : views)
        if (candidate)
            candidate->setHidden(candidate.data() != view);
}

void WindowController::prepareForUsage()
{
    setResizable(true);
    if (firstLaunch_)
        return;
    resize(oldUsageContentSize_.value_or(kDefaultContentSize), true);
}

void WindowController::prepareFixedSize()
{
    setResizable(false);
    MainViewController* main = mainViewController();
    if (!window_ || !main)
        return;
    // Only when the user leaves Usage.
    if (!main->usageChildView || main->usageChildView->isHidden())
        return;
    const QSize current = contentSize();
    if (current.height() > kDefaultContentSize.height()) {
        oldUsageContentSize_ = current;
        resize(kDefaultContentSize, true);
    } else {
        oldUsageContentSize_.reset();
    }
}

int WindowController::chromeHeight() const
{
    int height = toolbar_ ? toolbar_->sizeHint().height() : 0;
    // A menu bar in the window (where the desktop has no global one) sits above the toolbar.
    if (auto* bar = window_ ? qobject_cast<QMenuBar*>(window_->menuWidget()) : nullptr; bar && !bar->isNativeMenuBar())
        height += bar->sizeHint().height();
    return height;
}

void WindowController::attachMenuBar(QMenuBar* menu)
{
    if (!window_ || !menu)
        return;
    const QSize content = contentSize();
    window_->setMenuBar(menu);
    setResizable(resizable_);
    applyContentSize(content.isValid() ? content : kDefaultContentSize);
}

QSize WindowController::contentSize() const
{
    if (!window_ || !window_->centralWidget())
        return {};
    return window_->centralWidget()->size();
}

QSize WindowController::roomOnScreen() const
{
    return window_ ? kit::roomOnScreen(window_) : QSize();
}

QSize WindowController::fittedSize(int contentHeight) const
{
    const QSize room = roomOnScreen();
    const int extra = chromeHeight();
    // Where the default height does not fit, the content scrolls in height, and the window is as
    // much wider as the scroll bar takes, when the screen has that room.
    const int width = kDefaultContentSize.width() + scrollBarRoom(room);
    return {std::min(width, room.width()), std::min(contentHeight + extra, room.height())};
}

int WindowController::scrollBarRoom(QSize room) const
{
    if (!scrollArea_ || room.height() >= kDefaultContentSize.height() + chromeHeight())
        return 0;
    return scrollArea_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea_->verticalScrollBar());
}

void WindowController::fitContentWidth()
{
    if (!content_)
        return;
    // A screen a little too narrow for the content and the scroll bar beside it takes the bar's
    // room from the content's right margin, rather than scroll a few points sideways under a
    // second bar; a narrower one scrolls sideways as well.
    const QSize room = roomOnScreen();
    const int bar = scrollBarRoom(room);
    const int lacking = std::clamp(kDefaultContentSize.width() + bar - room.width(), 0, bar);
    content_->setMinimumSize(kDefaultContentSize.width() - lacking, kDefaultContentSize.height());
}

void WindowController::setResizable(bool resizable)
{
    resizable_ = resizable;
    if (!window_)
        return;
    // The width never changes; the height only while Usage is shown. On a screen with less room
    // than that the window takes the room there is.
    const QSize least = fittedSize(kDefaultContentSize.height());
    fitContentWidth();
    window_->setMinimumSize(least);
    if (resizable)
        window_->setMaximumSize(least.width(), QWIDGETSIZE_MAX);
    else
        window_->setMaximumSize(least.width(), std::max(window_->height(), least.height()));
}

void WindowController::applyContentSize(QSize size)
{
    if (!window_)
        return;
    const QSize fitted = fittedSize(size.height());
    if (!resizable_)
        window_->setMaximumHeight(std::max(fitted.height(), window_->minimumHeight()));
    window_->resize(fitted);
    if (!resizable_)
        window_->setMaximumHeight(window_->height());
    // The central widget follows at once, also while the window is not shown. The layout is
    // run as a resize runs it, which keeps the menu bar's place above the toolbar (its own
    // geometry set to the whole window would lay the toolbar over the menu bar, until the next
    // resize, which a size that did not change never brings).
    if (QLayout* layout = window_->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

void WindowController::fitToScreen()
{
    if (!window_ || !window_->isVisible())
        return;
    const QSize room = roomOnScreen();
    if (room == fittedRoom_)
        return;
    fittedRoom_ = room;
    // The size again for the room there is now, then the frame onto the screen.
    const QSize content = contentSize();
    setResizable(resizable_);
    applyContentSize(QSize(content.width(), std::max(content.height(), kDefaultContentSize.height())));
    kit::keepOnScreen(window_);
}

void WindowController::resize(QSize size, bool animated)
{
    if (!window_)
        return;
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    if (!animated) {
        applyContentSize(size);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kResizeDurationMs);
    animation->setEasingCurve(easingCurve(MediaTimingFunction::easeInEaseOut));
    animation->setStartValue(contentSize());
    animation->setEndValue(size);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { applyContentSize(value.toSize()); });
    connect(animation, &QVariantAnimation::finished, animation, &QObject::deleteLater);
    animation_ = animation;
    animation->start();
}

QVariantAnimation* WindowController::resizeAnimation() const
{
    return animation_ && animation_->state() == QAbstractAnimation::Running ? animation_.data() : nullptr;
}

void WindowController::restoreFrame()
{
    const auto saved = platform::defaults::Defaults::standard().string(frameKey());
    if (!saved || !window_)
        return;
    std::istringstream in(*saved);
    int x = 0, y = 0;
    if (!(in >> x >> y))
        return;
    // A frame saved on another screen comes back on this one.
    QRect frame(QPoint(x, y), window_->frameGeometry().size());
    if (QScreen* screen = QGuiApplication::screenAt(frame.center()) ? QGuiApplication::screenAt(frame.center())
                                                                     : QGuiApplication::primaryScreen())
        frame.moveTopLeft(kit::keptOnScreen(frame, screen->availableGeometry()));
    window_->move(frame.topLeft());
}

std::string WindowController::feedbackBody() const
{
    std::vector<std::string> lines{"App Version: " + appVersionText(), "Linux Version: " + osVersionText()};
    MainViewController* main = mainViewController();
    std::vector<std::string> devices;
    if (main && main->dataSource)
        devices = main->dataSource->connectedDevices();
    if (!devices.empty()) {
        lines.push_back("Devices:");
        for (const std::string& fguid : devices) {
            const DeviceSummary s = deviceSummary(*main->dataSource, fguid);
            lines.push_back("- " + s.name + " Type: " + s.type + ", Firmware Version: " + s.firmware + ", Config: " + s.config);
        }
    }
    std::string body;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            body += '\n';
        body += lines[i];
    }
    return body;
}

void WindowController::sendFeedback()
{
    openSupportMail(feedbackTitle().toStdString(), feedbackBody(), [](std::optional<SupportTicketError> error) {
        if (!error)
            return;
        UserAlert::Parameters alert;
        alert.title = L10n::text("ALERT_FEEDBACK_CONTACT_TITLE", "Can't Send Feedback", "");
        alert.message = L10n::text("ALERT_FEEDBACK_CONTACT_MSG",
                                   "Opening your mail client failed.\n\nPlease send your feedback to %@.", "",
                                   {supportAddress()});
        alert.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "OK");
        UserAlert::show(std::move(alert));
    });
}

}  // namespace quiven::shell
