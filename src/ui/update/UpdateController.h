// The update window: it walks the products that have something to offer, one at a time, through
// download, install and (for a device) restart, and moves on after each device's restart; it
// closes after the last one. While it is open the application delegate's updateWindowOpen is
// true. Everything here runs on the main thread except the completions of downloads and
// installs, which may arrive on any thread and hop to the main queue themselves.
#pragma once

#include "deviceapi/DriverChange.h"
#include "ui/kit/ViewController.h"
#include "update/UpdateProduct.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quiven {

class DriverClient;
class QuivenTextView;
class UpdatePickerController;

class UpdateController : public ViewController {
public:
    // The segue to the picker of a product with several images.
    static constexpr const char* kPickerSegue = "SheetToUpdatePicker";

    explicit UpdateController(QWidget* parent = nullptr);
    ~UpdateController() override;

    // Registers the scene (storyboard updateController, scene updateWindowController).
    static void registerScene();
    // The window for the products (never empty), the driver client's changes watched and the
    // update window marked open until close(); none when the scene cannot be built. The window
    // deletes itself once it is closed and no download or install it started is still running.
    static QDialog* present(const std::vector<UpdateProduct>& products, std::shared_ptr<DriverClient> dataSource);

    // How often the install bar advances; zero leaves it to advanceInstallProgress() alone (tests).
    static void setInstallTickInterval(std::chrono::milliseconds interval);

    const QString swDownloadTitle, swDownloadBody, fwDownloadTitle, fwDownloadBody;
    const QString swInstallTitle, swInstallBody, fwInstallTitle, fwInstallBody;
    const QString downloadNow, installNow, restartNow, multiple, chooseNow;

    std::shared_ptr<DriverClient> dataSource;
    QPointer<QDialog> enclosingWindow;
    std::optional<std::vector<UpdateProduct>> allProducts;
    int64_t productIndex = -1;

    QLabel* titleField = nullptr;
    QLabel* bodyField = nullptr;
    QPushButton* nowButton = nullptr;
    QPushButton* laterButton = nullptr;
    QProgressBar* progressBarDownload = nullptr;
    QProgressBar* progressBarInstall = nullptr;
    QLabel* curVersionLabel = nullptr;
    QLabel* curVersionField = nullptr;
    QLabel* newVersionLabel = nullptr;
    QLabel* newVersionField = nullptr;
    QuivenTextView* releaseNotes = nullptr;

    // The current product, or none.
    UpdateProduct* currentProduct();
    // The picker while it is shown over the window.
    UpdatePickerController* picker() const;
    bool installTimerRunning() const;

    void driverChanged(DriverChange change);
    void updateUI();
    void startInstallTimer();
    void stopInstallTimer();
    // One tick of the install bar: one unit up while below 90 % of its maximum.
    void advanceInstallProgress();
    // Any thread.
    void installFinished(std::string identifier, std::optional<LocalizedError> error);
    void downloadFinished(std::string identifier, std::optional<LocalizedError> error);
    void updateActionStarted(FirmwareAPIImageName imageName, UpdateType updateType,
                             std::optional<FirmwareAPIMetadata> image, std::optional<UpdateError> error);
    void startInstall(const UpdateProduct& product, const std::filesystem::path& url);
    void startDownload(const UpdateProduct& product, const FirmwareAPIMetadata& image);
    void restartCurrentDevice();
    void performUpdateAction();
    void nowButtonClicked();
    void enableButtons();
    void close();
    void remindLaterClicked();
    // Hands the product to the picker on the picker segue; other segues are left alone.
    void prepare(const QString& segue, QWidget* destination, const std::optional<UpdateProduct>& sender);

protected:
    void viewDidLoad() override;

private:
    // A completion handed to a product operation: it runs the handler on the main queue and
    // keeps the window until it has run.
    using Finished = void (UpdateController::*)(std::string, std::optional<LocalizedError>);
    UpdateProduct::FolderCompletion completion(Finished finished);
    void operationEnded();
    void performSegue(const QString& segue, const UpdateProduct& sender);
    void deleteWhenIdle();

    std::unique_ptr<QTimer> installTimer_;
    QPointer<UpdatePickerController> picker_;
    int operationsRunning_ = 0;
    // Counted on the main thread: a bar is started only for an operation that has not ended.
    uint64_t downloadsStarted_ = 0, downloadsEnded_ = 0, installsStarted_ = 0, installsEnded_ = 0;
    bool markedOpen_ = false;
    bool closed_ = false;
    bool watching_ = false;
};

}  // namespace quiven
