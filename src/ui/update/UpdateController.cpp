/*
 * Walks a list of products through a software update sheet, one product at a time, from download
 * to install to restart. The present function builds the window and hands over the products, and
 * updateUI redraws everything from the product at productIndex. The Now button starts the step
 * that the product's updateType names; its completion comes back on the main queue, changes that
 * same product and calls updateUI again. A finished restart moves on to the next product or closes
 * the sheet. Closing ends the display at once, but the window is deleted only when no download or
 * install is still running.
 */
#include "ui/update/UpdateController.h"

#include "shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/app/AppVersions.h"
#include "foundation/host/AppLog.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/QuivenTextView.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/update/UpdatePickerController.h"
#include "update/ReleaseNotes.h"

#include <QCoroTask>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QPalette>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quiven {

namespace fs = std::filesystem;
using platform::dispatch::Queue;

namespace {

// Handing out a reference to the static lets setInstallTickInterval change the value for the whole
// process. A running timer keeps its old interval, since startInstallTimer reads the value once.
std::chrono::milliseconds& tickInterval()
{
    static std::chrono::milliseconds interval{1000};
    return interval;
}

// The window of the update sheet: closing it from its title bar goes through the controller's
// close(), as every other way out does.
class UpdateWindow : public SheetWindow {
public:
    // Becomes null when the controller is deleted, and the window then closes like an ordinary
    // sheet.
    QPointer<UpdateController> controller;

protected:
    // A close takes two passes. The first is ignored and handed to the controller, whose close()
    // sets the "closing" property and closes the window again; the second finds the property set
    // and reaches the base class. Without the property the second pass would be ignored too, and
    // the controller, already closed, would return at once and leave the window open.
    void closeEvent(QCloseEvent* event) override
    {
        if (controller && !controller->property("closing").toBool()) {
            event->ignore();
            controller->close();
            return;
        }
        SheetWindow::closeEvent(event);
    }
    // Escape reaches a dialog as reject() and not as a close event, so it needs the same detour;
    // otherwise the window would go while the controller still watched the driver.
    void reject() override
    {
        if (controller && !controller->property("closing").toBool()) {
            controller->close();
            return;
        }
        SheetWindow::reject();
    }
};

// The release notes for the text view.
QTextDocumentFragment notesFragment(const std::optional<FirmwareAPIMetadata>& entry)
{
    // The fragment copies the content, so the document may end with this function.
    const auto document = releaseNotesText(entry).toTextDocument();
    return QTextDocumentFragment(document.get());
}

std::string folderURL(const fs::path& image) { return "file://" + image.parent_path().string() + "/"; }

}  // namespace

// The texts are looked up once, here. The two firmware bodies keep their %@ place, which updateUI
// fills with the device's name each time it draws.
UpdateController::UpdateController(QWidget* parent)
    : ViewController(parent),
      swDownloadTitle(QString::fromStdString(L10n::text("UPDATE_SW_DOWNLOAD_TITLE", "quiven Software Update", "only software is available to download"))),
      swDownloadBody(QString::fromStdString(L10n::text("UPDATE_SW_DOWNLOAD_BODY", "This computer will need to restart for changes to take effect.",
                          "only software is available to download"))),
      fwDownloadTitle(QString::fromStdString(L10n::text("UPDATE_FW_DOWNLOAD_TITLE", "quiven Device Update", "only firmware is available to download"))),
      fwDownloadBody(QString::fromStdString(L10n::text("UPDATE_FW_DOWNLOAD_BODY", "Device \u201c%@\u201d will need to restart for changes to take effect.",
                          "only firmware is available to download"))),
      swInstallTitle(QString::fromStdString(L10n::text("UPDATE_SW_INSTALL_TITLE", "quiven Software Update Ready to Install",
                          "only software is ready to install"))),
      swInstallBody(QString::fromStdString(L10n::text("UPDATE_SW_INSTALL_BODY", "This computer will need to restart for changes to take effect.",
                         "only software is ready to install"))),
      fwInstallTitle(QString::fromStdString(L10n::text("UPDATE_FW_INSTALL_TITLE", "quiven Device Update Ready to Install",
                          "only firmware is ready to install"))),
      fwInstallBody(QString::fromStdString(L10n::text("UPDATE_FW_INSTALL_BODY", "Device \u201c%@\u201d will need to restart for changes to take effect.",
                         "only firmware is ready to install"))),
      downloadNow(QString::fromStdString(L10n::text("UPDATE_DOWNLOAD_NOW", "Download Now", ""))),
      installNow(QString::fromStdString(L10n::text("UPDATE_INSTALL_NOW", "Install Now", ""))),
      restartNow(QString::fromStdString(L10n::text("UPDATE_RESTART_NOW", "Restart Now", ""))),
      multiple(QString::fromStdString(L10n::text("UPDATE_IMAGES_MULTIPLE", "Multiple", ""))),
      chooseNow(QString::fromStdString(L10n::text("UPDATE_CHOOSE_NOW", "Choose", "")))
{
    setObjectName("updateController");
}

// Covers a controller that is deleted without close() having run. After close() both watching_ and
// markedOpen_ are false, so neither the callback nor the open flag is touched a second time.
UpdateController::~UpdateController()
{
    stopInstallTimer();
    if (watching_ && dataSource)
        dataSource->removeCallback("UpdateController");
    if (markedOpen_)
        if (AppDelegateBase* delegate = appDelegate())
            delegate->updateWindowOpen = false;
}

// An interval of zero or less keeps the install bar at its first step, because startInstallTimer
// then never starts the timer.
void UpdateController::setInstallTickInterval(std::chrono::milliseconds interval) { tickInterval() = interval; }

// The factory only pairs an empty window with its controller. The products, the data source and
// the enclosing window are set by present().
void UpdateController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::updateController, SceneIdentifier::updateWindowController,
                                     []() -> QObject* {
                                         auto* window = new UpdateWindow;
                                         window->setObjectName("updateWindow");
                                         window->setWindowTitle(
                                             QString::fromStdString(L10n::text("UPDATE_WINDOW_TITLE", "Software Update", "")));
                                         window->resize(560, 420);
                                         auto* controller = new UpdateController;
                                         // Needed before the window can be closed, since both of
                                         // its ways out look for the controller here.
                                         window->controller = controller;
                                         return new WindowController(window, controller);
                                     });
}

// Builds the widgets without any product text; updateUI fills them in and returns early as long as
// titleField is null, so the view must be loaded first.
void UpdateController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    titleField = new QLabel(this);
    titleField->setObjectName("titleField");
    QFont titleFont = titleField->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    titleField->setFont(titleFont);
    titleField->setWordWrap(true);
    layout->addWidget(titleField);

    bodyField = new QLabel(this);
    bodyField->setObjectName("bodyField");
    bodyField->setWordWrap(true);
    layout->addWidget(bodyField);

    auto* versions = new QGridLayout;
    versions->setHorizontalSpacing(12);
    curVersionLabel = new QLabel(QString::fromStdString(L10n::text("UPDATE_CURRENT_VERSION", "Current version:", "")), this);
    curVersionField = new QLabel(this);
    curVersionField->setObjectName("curVersionField");
    curVersionField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    newVersionLabel = new QLabel(QString::fromStdString(L10n::text("UPDATE_NEW_VERSION", "New version:", "")), this);
    newVersionField = new QLabel(this);
    newVersionField->setObjectName("newVersionField");
    newVersionField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versions->addWidget(curVersionLabel, 0, 0);
    versions->addWidget(curVersionField, 0, 1);
    versions->addWidget(newVersionLabel, 1, 0);
    versions->addWidget(newVersionField, 1, 1);
    versions->setColumnStretch(1, 1);
    layout->addLayout(versions);

    releaseNotes = new QuivenTextView({}, this);
    releaseNotes->setObjectName("releaseNotes");
    releaseNotes->setMinimumHeight(140);
    layout->addWidget(releaseNotes, 1);

    progressBarDownload = new QProgressBar(this);
    progressBarDownload->setObjectName("progressBarDownload");
    progressBarDownload->setTextVisible(false);
    // An idle range. The busy display sets 0..0, and downloadFinished puts this range back.
    progressBarDownload->setRange(0, 1);
    progressBarDownload->hide();
    layout->addWidget(progressBarDownload);
    progressBarInstall = new QProgressBar(this);
    progressBarInstall->setObjectName("progressBarInstall");
    progressBarInstall->setTextVisible(false);
    progressBarInstall->hide();
    layout->addWidget(progressBarInstall);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    laterButton = new QPushButton(QString::fromStdString(L10n::text("UPDATE_LATER", "Later", "")), this);
    laterButton->setObjectName("laterButton");
    nowButton = new QPushButton(this);
    nowButton->setObjectName("nowButton");
    // Return presses this button, so its text always has to match the step that the click would
    // start.
    nowButton->setDefault(true);
    buttons->addWidget(laterButton);
    buttons->addWidget(nowButton);
    layout->addLayout(buttons);
    connect(laterButton, &QPushButton::clicked, this, [this] { remindLaterClicked(); });
    connect(nowButton, &QPushButton::clicked, this, [this] { nowButtonClicked(); });
}

// Returns the window without showing it, or null when the scene can't be made. The order matters:
// the view is loaded before updateUI needs its widgets, and the window and data source are set
// before the first drawing uses them for the alert and the device name.
QDialog* UpdateController::present(const std::vector<UpdateProduct>& products, std::shared_ptr<DriverClient> dataSource)
{
    WindowController* controller =
        StoryboardManager::instantiateWindowController(StoryboardName::updateController, SceneIdentifier::updateWindowController);
    auto* update = controller ? dynamic_cast<UpdateController*>(controller->contentViewController()) : nullptr;
    QDialog* window = controller ? controller->window() : nullptr;
    // A partly built scene is taken down here; deleting a null pointer does nothing.
    if (!controller || !window || !update) {
        delete window;
        delete controller;
        return nullptr;
    }
    // The controller now goes with its window, so deleting the window in deleteWhenIdle is enough
    // to free both.
    controller->setParent(window);
    update->loadViewIfNeeded();
    update->enclosingWindow = window;
    update->allProducts = products;
    update->productIndex = 0;
    update->dataSource = std::move(dataSource);
    update->updateUI();
    if (update->dataSource) {
        // The callback holds the controller weakly and moves to the main queue, checking the
        // pointer only there. A change reported shortly before the controller's end therefore does
        // nothing, and the callback doesn't keep the controller alive.
        QPointer<UpdateController> weak(update);
        update->dataSource->addCallback("UpdateController", [weak](DriverChange change) {
            Queue::main().async([weak, change] {
                if (weak)
                    weak->driverChanged(change);
            });
        });
        update->watching_ = true;
    }
    if (AppDelegateBase* delegate = appDelegate()) {
        // The flag belongs to the application delegate; markedOpen_ remembers that this controller
        // set it, so that a controller never presented doesn't clear it.
        delegate->updateWindowOpen = true;
        update->markedOpen_ = true;
    }
    return window;
}

// Points into allProducts, so changes made through it stay with the product, and it must not be
// kept across a change to that list. It is null without a list, past the last product, and after
// driverChanged has set the index to -1; callers treat null as nothing left to do.
UpdateProduct* UpdateController::currentProduct()
{
    if (!allProducts || productIndex < 0 || productIndex >= int64_t(allProducts->size()))
        return nullptr;
    return &(*allProducts)[size_t(productIndex)];
}

// Redraws the sheet from the current product without changing the product. It also enables both
// buttons again, which is why the failure paths end here: the user can then retry the same step or
// leave.
void UpdateController::updateUI()
{
    UpdateProduct* product = currentProduct();
    if (!product || !titleField)
        return;
    const bool application = product->productName == FirmwareAPIImageName::macOS;
    auto withName = [&](const QString& pattern) {
        // Without a data source the name has only the device GUID to go by.
        const std::string name = dataSource ? deviceName(dataSource->getHWConfForDevice(product->deviceGUID),
                                                         dataSource->getFWInfoForDevice(product->deviceGUID),
                                                         product->deviceGUID)
                                            : deviceName(std::nullopt, std::nullopt, product->deviceGUID);
        return QString::fromStdString(L10n::format(pattern.toStdString(), {name}));
    };
    if (application) {
        const bool download = product->updateType == UpdateType::download;
        titleField->setText(download ? swDownloadTitle : swInstallTitle);
        bodyField->setText(download ? swDownloadBody : swInstallBody);
        nowButton->setText(download ? downloadNow : installNow);
    } else {
        const bool download = product->updateType == UpdateType::download;
        titleField->setText(download ? fwDownloadTitle : fwInstallTitle);
        bodyField->setText(withName(download ? fwDownloadBody : fwInstallBody));
        switch (product->updateType) {
        case UpdateType::download: nowButton->setText(downloadNow); break;
        case UpdateType::install: nowButton->setText(installNow); break;
        case UpdateType::restart: nowButton->setText(restartNow); break;
        case UpdateType::invalid: nowButton->setText(QString()); break;
        }
    }

    // Whenever there is a new version to name, the caption and the field show it: a caption over
    // an empty field (a chosen image, or a field hidden for an earlier product) told nothing.
    std::optional<FirmwareAPIMetadata> entry;
    // The number of images decides what is shown. Two or more give "Multiple" and turn the button
    // into "Choose"; a single download entry gives its version, and a single file its file name.
    // With none, as after a finished install, the image recorded in chosenImage supplies the
    // version, and without that the version row is hidden.
    const size_t count = product->images ? product->images->count() : 0;
    std::optional<QString> newVersion;
    if (count >= 2) {
        newVersion = multiple;
        // Has to come after the step's own button text above, which it replaces.
        nowButton->setText(chooseNow);
    } else if (count == 1 && product->images->kind == UpdateImages::Kind::download) {
        entry = product->images->entries[0];
        newVersion = QString::fromStdString(shownVersion(fullVersion(*entry)));
    } else if (count == 1) {
        const fs::path& image = product->images->files[0];
        // A downloaded image is only a path here, so its notes come from the metadata stored for
        // it. Missing metadata is logged and leaves the file name as the only description.
        entry = UpdateProduct::storedMetadata(image);
        if (!entry)
            appLog().log("UpdateController updateUI (install) no metadata for " + folderURL(image) + "\n");
        newVersion = QString::fromStdString(image.filename().string());
    } else if (product->chosenImage) {
        entry = product->chosenImage;
        newVersion = QString::fromStdString(shownVersion(fullVersion(*entry)));
    }
    if (newVersion)
        newVersionField->setText(*newVersion);
    newVersionLabel->setVisible(newVersion.has_value());
    newVersionField->setVisible(newVersion.has_value());
    releaseNotes->setAttributedText(notesFragment(entry));
    curVersionField->setText(QString::fromStdString(shownVersion(product->currentVersionStr)));
    progressBarDownload->hide();
    // In the restart step the bar stays visible and full, as installFinished left it. In the other
    // steps it is hidden until an install starts it again.
    progressBarInstall->setVisible(product->updateType == UpdateType::restart);
    laterButton->setEnabled(true);
    nowButton->setEnabled(true);
    // A duration of 0 keeps the alert going until the window becomes active; an active window gets
    // none.
    if (enclosingWindow)
        QApplication::alert(enclosingWindow, 0);
}

// Both buttons go off before anything starts, so a second click can't start the same step twice.
// They come back through updateUI or enableButtons.
void UpdateController::nowButtonClicked()
{
    UpdateProduct* product = currentProduct();
    if (!product)
        return;
    laterButton->setEnabled(false);
    nowButton->setEnabled(false);
    if (product->updateType == UpdateType::restart)
        restartCurrentDevice();
    else
        performUpdateAction();
}

// Only a single image can start at once; several open the picker, so that the user chooses first.
// The kind tells whether the single image is an entry to download or a file to install.
void UpdateController::performUpdateAction()
{
    UpdateProduct* product = currentProduct();
    if (!product || !product->images)
        return;
    const UpdateImages& images = *product->images;
    if (images.count() >= 2)
        performSegue(kPickerSegue, *product);
    else if (images.count() == 1 && images.kind == UpdateImages::Kind::download)
        startDownload(*product, images.entries[0]);
    else if (images.count() == 1)
        startInstall(*product, images.files[0]);
}

void UpdateController::performSegue(const QString& segue, const UpdateProduct& sender)
{
    auto* sheet = new SheetWindow;
    sheet->setObjectName("updatePickerWindow");
    sheet->setWindowTitle(QString::fromStdString(L10n::text("UPDATE_PICK_WINDOW_TITLE", "Choose an Update", "")));
    auto* picker = new UpdatePickerController;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picker);
    sheet->resize(480, 300);
    // The picker gets its product and its way back to this controller before the sheet is shown.
    prepare(segue, picker, sender);
    picker_ = picker;
    QPointer<SheetWindow> shown(sheet);
    // The sheet is deleted on a later turn because its own finish handler is still running here.
    // The guarded pointer covers a sheet that has been deleted by then.
    kit::beginSheet(this, sheet, [shown](int) { Queue::main().async([shown] { delete shown.data(); }); });
}

// Another segue, another kind of destination or no current product leaves the destination
// untouched.
void UpdateController::prepare(const QString& segue, QWidget* destination, const std::optional<UpdateProduct>& sender)
{
    UpdateProduct* product = currentProduct();
    auto* picker = dynamic_cast<UpdatePickerController*>(destination);
    if (!product || segue != kPickerSegue || !picker)
        return;
    picker->updateType = product->updateType;
    picker->updateController = this;
    picker->product = sender;
}

// Counts the operation as running and wraps a member function as its completion. The handler runs
// on the main queue, before operationEnded, and is skipped if the controller has gone. For a
// finished macOS install the handler calls close() while the count is still 1, so the window
// stays; operationEnded then brings the count to 0 and queues the deletion.
UpdateProduct::FolderCompletion UpdateController::completion(Finished finished)
{
    ++operationsRunning_;
    QPointer<UpdateController> self(this);
    return [self, finished](std::string identifier, std::optional<LocalizedError> error) {
        Queue::main().async([self, finished, identifier = std::move(identifier), error = std::move(error)] {
            if (!self)
                return;
            (self.data()->*finished)(identifier, error);
            self->operationEnded();
        });
    };
}

void UpdateController::operationEnded()
{
    operationsRunning_ = std::max(0, operationsRunning_ - 1);
    deleteWhenIdle();
}

// Called both by close() and at the end of each operation, so whichever comes last deletes the
// window. A second queued deletion finds a null pointer and does nothing.
void UpdateController::deleteWhenIdle()
{
    if (!closed_ || operationsRunning_ != 0 || !enclosingWindow)
        return;
    // On a later turn of the main queue, out of whatever handler closed the window.
    Queue::main().async([window = enclosingWindow] { delete window.data(); });
}

// The counter goes up before the download begins, so that a completion can mark it as ended even
// before the busy bar has been shown.
void UpdateController::startDownload(const UpdateProduct& product, const FirmwareAPIMetadata& image)
{
    ++downloadsStarted_;
    product.download(image, completion(&UpdateController::downloadFinished));
    updateActionStarted(product.productName, product.updateType, image, std::nullopt);
}

// An install can fail in two ways: at once, through the returned error, or later, through the
// completion. An immediate failure is balanced here, or the count of running operations would
// never return to 0 and a closed window would never be deleted.
void UpdateController::startInstall(const UpdateProduct& product, const fs::path& url)
{
    ++installsStarted_;
    std::optional<UpdateError> started = product.install(url, completion(&UpdateController::installFinished));
    if (started) {
        installsEnded_ = installsStarted_;
        operationEnded();  // the completion never comes
    }
    std::optional<FirmwareAPIMetadata> entry = UpdateProduct::storedMetadata(url);
    if (!entry)
        appLog().log("no image metadata for " + folderURL(url) + "\n");
    updateActionStarted(product.productName, product.updateType, entry, started);
}

// Shows that a step has begun, or that it failed to start. With an error it only logs, then shows
// the alert and redraws on a later turn; otherwise it queues the chosen image's details first and
// the progress bar second. The queued blocks check the controller again, since the sheet may be
// gone when they run.
void UpdateController::updateActionStarted(FirmwareAPIImageName imageName, UpdateType updateType,
                                           std::optional<FirmwareAPIMetadata> image, std::optional<UpdateError> error)
{
    QPointer<UpdateController> self(this);
    if (error) {
        const char* action = updateType == UpdateType::install ? "install" : updateType == UpdateType::download ? "download" : "";
        appLog().log(std::string("update action ") + action + " failed to start for product " +
                     std::string(rawValue(imageName)) + ": " + error->localizedDescription());
        Queue::main().async([self, error = *error] {
            if (!self)
                return;
            error.showAlert();
            self->updateUI();
        });
        return;
    }
    Queue::main().async([self, image] {
        if (!self)
            return;
        // Recorded for the restart step, when images is empty and updateUI has nothing else to
        // take the new version from.
        if (UpdateProduct* product = self->currentProduct())
            product->chosenImage = image;
        self->releaseNotes->setAttributedText(notesFragment(image));
        if (image) {
            self->newVersionField->setText(QString::fromStdString(shownVersion(fullVersion(*image))));
            self->newVersionField->show();
            self->newVersionLabel->show();
        }
    });
    // Installing the application itself gets no bar; only device installs run on an estimate.
    if (imageName != FirmwareAPIImageName::macOS && updateType == UpdateType::install) {
        Queue::main().async([self, image] {
            // An install that has ended already (its completion can overtake this block) starts
            // no bar.
            if (!self || (self->installsStarted_ != 0 && self->installsEnded_ == self->installsStarted_))
                return;
            double seconds = defaultInstallSeconds;
            // An estimate of -1 counts as none and leaves the default. With one step a second, an
            // estimate of 90 gives a range of 0..90; any other negative number is raised to 0.
            if (image && image->extra.estimatedInstallSecs && *image->extra.estimatedInstallSecs != -1)
                seconds = double(*image->extra.estimatedInstallSecs);
            self->progressBarInstall->setRange(0, int(std::max(0.0, seconds)));
            self->progressBarInstall->setValue(0);
            self->progressBarInstall->show();
            self->startInstallTimer();
        });
    } else if (updateType == UpdateType::download) {
        Queue::main().async([self] {
            // The download's completion can overtake this block, and the bar would then stay busy
            // with nothing running. The test for 0 keeps two untouched counters from reading as an
            // ended download.
            if (!self || (self->downloadsStarted_ != 0 && self->downloadsEnded_ == self->downloadsStarted_))
                return;
            // Busy: a range of 0..0 animates without a value.
            self->progressBarDownload->setRange(0, 0);
            self->progressBarDownload->show();
        });
    }
}

// Drops an earlier timer first, so that two never advance the same bar.
void UpdateController::startInstallTimer()
{
    stopInstallTimer();
    installTimer_ = std::make_unique<QTimer>();
    installTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(installTimer_.get(), &QTimer::timeout, this, [this] { advanceInstallProgress(); });
    advanceInstallProgress();  // the first tick comes at once
    if (tickInterval().count() > 0)
        installTimer_->start(tickInterval());
}

// Destroying the timer also stops it, and a null timer is what installTimerRunning reports as not
// running. Calling this without a timer is harmless.
void UpdateController::stopInstallTimer() { installTimer_.reset(); }

UpdatePickerController* UpdateController::picker() const { return picker_.data(); }

bool UpdateController::installTimerRunning() const { return installTimer_ != nullptr; }

// The bar follows the estimate, not real progress, so it waits short of the end. With a maximum of
// 100 it climbs by one per tick, goes from 89 to 90 and stays there, because 90 is not below 0.9 *
// 100; installFinished fills the rest.
void UpdateController::advanceInstallProgress()
{
    if (!progressBarInstall)
        return;
    if (progressBarInstall->value() < 0.9 * progressBarInstall->maximum())
        progressBarInstall->setValue(progressBarInstall->value() + 1);
}

// A failure leaves the product in its download step, so the button offers the same download again.
// Success moves it to the install step with the files that removeStaleImages returns; the install
// itself waits for another click.
void UpdateController::downloadFinished(std::string identifier, std::optional<LocalizedError> error)
{
    // Set before the product check, so that a busy-bar block still in the queue sees the download
    // as ended even when no product is current.
    downloadsEnded_ = downloadsStarted_;
    UpdateProduct* product = currentProduct();
    if (!product)
        return;
    if (error) {
        appLog().log("firmware download for device " + identifier + " failed: " + error->localizedDescription());
        UpdateError::downloadError(error->localizedDescription()).showAlert();
        progressBarDownload->setRange(0, 1);
        updateUI();
        return;
    }
    appLog().log("firmware download for device " + identifier + " succeeded");
    std::vector<fs::path> files = product->removeStaleImages();
    progressBarDownload->setRange(0, 1);
    product->updateType = UpdateType::install;
    product->images = UpdateImages::install(std::move(files));
    updateUI();
}

// Handles three ends: a failure keeps the install step for a retry, a macOS install closes the
// sheet and asks the application to quit, and a device install moves on to the restart step.
void UpdateController::installFinished(std::string identifier, std::optional<LocalizedError> error)
{
    installsEnded_ = installsStarted_;
    UpdateProduct* product = currentProduct();
    if (!product)
        return;
    if (error) {
        appLog().log("install for product " + std::string(rawValue(product->productName)) + " (" + identifier +
                     ") failed: " + error->localizedDescription());
        UpdateError::installError(error->localizedDescription()).showAlert();
        stopInstallTimer();
        updateUI();
        return;
    }
    if (product->productName == FirmwareAPIImageName::macOS) {
        // Closing first clears the delegate's open-window flag before the quit is requested.
        close();
        if (AppDelegateBase* delegate = appDelegate())
            delegate->requestQuit();
        return;
    }
    appLog().log("firmware install to device " + identifier + " suceeded");
    // Once installed, the image files for this device are of no more use; the version and notes
    // shown from here on come from chosenImage.
    if (product->images && product->images->kind == UpdateImages::Kind::install)
        product->removeAllImages(UpdateProduct::folderName(identifier));
    stopInstallTimer();
    // Takes the bar over the part that advanceInstallProgress leaves open; the restart step then
    // shows it full.
    progressBarInstall->setValue(progressBarInstall->maximum());
    product->images.reset();
    product->updateType = UpdateType::restart;
    updateUI();
}

// Restarts the device in a coroutine and returns at once, with both buttons still off. A failure
// shows an alert and redraws the same step; success goes on to the next product.
void UpdateController::restartCurrentDevice()
{
    UpdateProduct* product = currentProduct();
    if (!product || !dataSource)
        return;
    const std::string fguid = product->deviceGUID;
    const size_t products = allProducts->size();
    // Everything the coroutine needs is passed as a parameter, because parameters are copied into
    // its frame. Captures would live in the lambda object, which ends with this function while the
    // restart is still awaited.
    auto task = [](QPointer<UpdateController> self, std::shared_ptr<DriverClient> client, std::string fguid,
                   size_t products) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto restarted = co_await client->restartDevice(fguid);
        // The sheet can be closed during the wait, so the controller is checked again before it is
        // touched.
        if (!self)
            co_return;
        if (!restarted) {
            showUpdateFailedAlert(restarted.error());
            self->updateUI();
            co_return;
        }
        // With two products the index goes from 0 to 1 and the second is shown; after that one it
        // becomes 2, which is no longer below the count, and the sheet closes.
        ++self->productIndex;
        if (self->productIndex < int64_t(products))
            self->updateUI();
        else
            self->close();
    };
    task(QPointer<UpdateController>(this), dataSource, fguid, products);
}

// Ignores what kind of change it was and looks the device up again. A device that is gone ends the
// whole sheet, except in the restart step, where its absence is no interruption, and for macOS,
// which has no device to lose.
void UpdateController::driverChanged(DriverChange)
{
    UpdateProduct* product = currentProduct();
    if (!product || product->productName == FirmwareAPIImageName::macOS || !dataSource)
        return;
    const auto connected = dataSource->connectedDevices();
    if (std::find(connected.begin(), connected.end(), product->deviceGUID) != connected.end() ||
        product->updateType == UpdateType::restart)
        return;
    // Set before the alert and the close, so that currentProduct gives null from here on: a late
    // completion then leaves the products alone, and another driver change brings no second alert.
    productIndex = -1;
    UpdateError::updateInterrupted().showAlert();
    close();
}

// Gives back the buttons that nowButtonClicked turned off, without redrawing the rest, on a later
// turn of the main queue.
void UpdateController::enableButtons()
{
    QPointer<UpdateController> self(this);
    Queue::main().async([self] {
        if (!self)
            return;
        self->laterButton->setEnabled(true);
        self->nowButton->setEnabled(true);
    });
}

// The one way out for the Later button, the title bar, Escape, a lost device and the last product.
// It runs once; closing the window from inside it comes back through UpdateWindow, which the
// "closing" property lets pass.
void UpdateController::close()
{
    if (closed_)
        return;
    closed_ = true;
    stopInstallTimer();
    if (watching_ && dataSource)
        dataSource->removeCallback("UpdateController");
    // Cleared so that the destructor, which may run much later, doesn't remove a callback that a
    // newer sheet has registered under the same key.
    watching_ = false;
    if (enclosingWindow) {
        setProperty("closing", true);
        enclosingWindow->close();
    }
    if (markedOpen_)
        if (AppDelegateBase* delegate = appDelegate())
            delegate->updateWindowOpen = false;
    // Cleared for the same reason: the late destructor must not reset the open flag of a newer
    // sheet.
    markedOpen_ = false;
    // Does nothing yet while a download or install runs; operationEnded then makes the same call.
    deleteWhenIdle();
}

// Leaves the whole sheet, including the products that have not had their turn.
void UpdateController::remindLaterClicked() { close(); }

}  // namespace quiven
