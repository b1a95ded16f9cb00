/*
 * Shows the sheet for a device in firmware recovery and keeps the application's dfuWindowOpen flag
 * in step with it. makeWindowController() creates the window, hands it its device and raises the
 * flag; the text is filled in when the view appears. More Info leaves the sheet open, while the
 * two update buttons lower the flag and end it with 0 for later or 1 for now. markClosed() is the
 * single place where the flag is lowered, and it acts once per window however many paths reach it.
 */
#include "ui/dialogs/views/DFUModeController.h"

#include "shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/dialogs/views/DialogWidgets.h"
#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "update/Update.h"

#include <QtCore/QUrl>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

using dialogs::viewButton;
using dialogs::viewLabel;

DFUModeController::DFUModeController(QWidget* parent)
    : ViewController(parent),
      dfuModeTitleFmt(L10n::text("DFU_MODE_EXPLAINER", "Device “%@” is in Firmware Recovery mode.", ""))
{
    setObjectName("dfuModeController");
}

// The last chance to lower the flag, for a window destroyed without having finished as a dialog.
DFUModeController::~DFUModeController() { markClosed(); }

void DFUModeController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::recoveryModeController, SceneIdentifier::recoveryModeWindowController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("dfuModeWindow");
                                         return new WindowController(window, new DFUModeController);
                                     });
}

// Returns null if the scene, its window or its content is not what is expected, so callers must
// test the result. The flag is raised here, before the window is shown, and not when the view
// appears.
WindowController* DFUModeController::makeWindowController(const std::string& fguid, std::weak_ptr<DriverClient> dataSource)
{
    WindowController* controller = StoryboardManager::instantiateWindowController(
        StoryboardName::recoveryModeController, SceneIdentifier::recoveryModeWindowController);
    // The cast confirms that the scene's content really is this class before its fields are set.
    auto* dfu = controller ? dynamic_cast<DFUModeController*>(controller->contentViewController()) : nullptr;
    if (!controller || !controller->window() || !dfu) {
        if (controller)
            delete controller->window();
        return nullptr;
    }
    // Both must be set before the view appears, since viewWillAppear() uses them to find the
    // device's name.
    dfu->fguid = fguid;
    dfu->dataSource = std::move(dataSource);
    // markedOpen_ records that this window raised the flag. Without a delegate it stays false and
    // markClosed() has nothing to take back.
    if (AppDelegateBase* delegate = appDelegate()) {
        delegate->dfuWindowOpen = true;
        dfu->markedOpen_ = true;
    }
    // Closed another way (Escape, or gone with its parent): the flag goes with it, or no update
    // would be shown again.
    QObject::connect(controller->window(), &QDialog::finished, dfu, [dfu] { dfu->markClosed(); });
    return controller;
}

void DFUModeController::viewDidLoad()
{
    ViewController::viewDidLoad();
    QVBoxLayout* root = dialogs::makeSheetLayout(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new kit::ImageView(this);
    icon->setObjectName("dfuImage");
    icon->setImage(kit::Image::named("caution"));
    icon->setFixedSize(48, 48);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    // Left empty here; viewWillAppear() puts in the sentence with the device's name.
    dfuExplainer = viewLabel({}, 13, true, Qt::AlignLeft, this);
    dfuExplainer->setObjectName("dfuExplainer");
    dfuExplainer->setFixedWidth(360);
    auto* detail = viewLabel(QString::fromStdString(L10n::text("DFU_MODE_DETAIL", "The device started its recovery firmware. Update "
                                                                   "its firmware to use it again.", "")),
                             12, false, Qt::AlignLeft, this);
    detail->setObjectName("dfuDetail");
    detail->setFixedWidth(360);
    texts->addWidget(dfuExplainer);
    texts->addWidget(detail);
    texts->addStretch(1);
    header->addWidget(icon, 0, Qt::AlignTop);
    header->addLayout(texts, 1);
    root->addLayout(header);
    root->addSpacing(18);

    moreInfoButton = viewButton(QString::fromStdString(L10n::text("DFU_MODE_MORE_INFO", "More Info…", "")), "moreInfoButton", this);
    updateLaterButton = viewButton(QString::fromStdString(L10n::text("DFU_MODE_UPDATE_LATER", "Update Later", "")),
                                   "updateLaterButton", this);
    updateNowButton = viewButton(QString::fromStdString(L10n::text("DFU_MODE_UPDATE_NOW", "Update Now", "")), "updateNowButton", this);
    root->addLayout(dialogs::makeButtonRow(moreInfoButton, updateLaterButton, updateNowButton));

    connect(moreInfoButton, &QPushButton::clicked, this, [this] { moreInfoButtonClicked(); });
    connect(updateLaterButton, &QPushButton::clicked, this, [this] { updateLaterButtonClicked(); });
    connect(updateNowButton, &QPushButton::clicked, this, [this] { updateNowButtonClicked(); });
}

// The name is looked up on each appearance, so it reflects what the client knows at that time.
void DFUModeController::viewWillAppear()
{
    ViewController::viewWillAppear();
    // The label exists only after viewDidLoad().
    if (!dfuExplainer)
        return;
    // Both stay empty if the client has gone; the name is then made from the GUID alone.
    std::optional<LogHWConf> hwconf;
    std::optional<LogFWInfo> fwinfo;
    if (auto client = dataSource.lock()) {
        hwconf = client->getHWConfForDevice(fguid);
        fwinfo = client->getFWInfoForDevice(fguid);
    }
    dfuExplainer->setText(QString::fromStdString(L10n::format(dfuModeTitleFmt, {deviceName(hwconf, fwinfo, fguid)})));
}

// Does nothing when there is no valid address. The sheet stays up either way, so an update choice
// can still be made.
void DFUModeController::moreInfoButtonClicked()
{
    // FullyEncoded keeps the address in its percent-encoded form, a space as %20 for example, as
    // it is passed on as plain text.
    if (const auto& url = SUPPORT_DFU_URL(); url && url->isValid())
        platform::workspace::Workspace::shared().open(url->toString(QUrl::FullyEncoded).toStdString());
}

void DFUModeController::updateLaterButtonClicked()
{
    QDialog* sheet = dialogs::shownSheet(this);
    if (!sheet)
        return;
    // Lowered before the sheet ends, so whatever runs as a result of the ending already finds the
    // flag down.
    markClosed();
    kit::endSheet(sheet, 0);
}

void DFUModeController::updateNowButtonClicked()
{
    QDialog* sheet = dialogs::shownSheet(this);
    if (!sheet)
        return;
    // What the check finds comes back through the update flow, once this window no longer holds
    // the update sheet back.
    if (auto client = dataSource.lock())
        Update().checkForUpdates(client, false, [] {});
    // Reached even if the client has gone: no check is started then, but the sheet still ends with
    // 1.
    markClosed();
    kit::endSheet(sheet, 1);
}

// A click on Update Later lowers the flag and clears markedOpen_; the finished signal and the
// destructor then return at the first test. Without that test, a late destructor could lower a
// flag that a newer window had raised.
void DFUModeController::markClosed()
{
    if (!markedOpen_)
        return;
    markedOpen_ = false;
    if (AppDelegateBase* delegate = appDelegate())
        delegate->dfuWindowOpen = false;
}

}  // namespace quiven
