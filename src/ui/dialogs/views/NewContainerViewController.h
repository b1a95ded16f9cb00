// The New Container sheet: the device, name, size and unit, RAID layout, file-system type and
// protection of a container, kept consistent with the chosen device; Create locks the form,
// runs the checks, has the device make the container, keeps its password, has the main window
// back up its key and formats it, then ends the sheet with 1. A refusal or a failure before the
// container exists unlocks the form and says why; Cancel ends the sheet with 0. Main thread.
#pragma once

#include "shell/Injectable.h"
#include "driver/nvme_identify.h"
#include "platform/combine/AnyPublisher.h"
#include "platform/combine/PassthroughSubject.h"
#include "ui/dialogs/NewContainerRequest.h"
#include "ui/kit/ViewController.h"
#include "update/FakeProgress.h"

#include <QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quiven {

class Container;
class DriverClient;
class NoAutofillSecureTextField;

namespace kit {
class ImageView;
class PopUpButton;
}  // namespace kit

class NewContainerViewController : public ViewController, public Injectable {
public:
    using FormatsByDevice = std::map<std::string, std::vector<nvme_identify_lbaf>>;

    explicit NewContainerViewController(QWidget* parent = nullptr);
    ~NewContainerViewController() override;

    // Registers the scene (storyboard newContainer, scene newContainerWindow): a sheet window
    // with this controller as content.
    static void registerScene();

    // Keeps the registry and takes the driver client from it.
    void inject(const std::shared_ptr<Container>& container) override;
    std::shared_ptr<DriverClient> dataSource() const { return dataSource_; }

    const std::string noPasswordText;
    const std::string inheritPasswordText;
    const std::string customPasswordText;
    const std::string passkeyText;
    const std::string customPassword;
    const std::string devicePassword;

    // The launch option "customRAIDLevel", -1 without it.
    int64_t customRAIDLevel;
    std::optional<uint8_t> formatRAIDCustom;
    // The device the container goes on.
    std::optional<std::string> currentGUID;
    // Free bytes of that device for the chosen layout; none when unknown.
    std::optional<int64_t> currentFree;
    // That device's password as the keychain holds it.
    std::optional<std::string> currentDevPwd;
    QAction* previousSizeUnit = nullptr;
    // Every attached device's LBA formats, by device GUID.
    FormatsByDevice allFormats;

    QLabel* instructionsLabel = nullptr;
    kit::ImageView* instructionsImage = nullptr;
    QLabel* deviceNameStatic = nullptr;
    kit::PopUpButton* deviceNamePopUp = nullptr;
    QLineEdit* nameField = nullptr;
    QLineEdit* sizeField = nullptr;
    QLabel* sizeFreeField = nullptr;
    kit::PopUpButton* sizeUnitPopUp = nullptr;
    QAction* sizeUnitPercent = nullptr;
    QAction* sizeUnitTB = nullptr;
    QAction* sizeUnitGB = nullptr;
    kit::PopUpButton* raidPopUp = nullptr;
    QAction* raidPopUpItemRAID6 = nullptr;
    QAction* raidPopUpItemRAID0 = nullptr;
    QAction* raidPopUpItemCustom = nullptr;
    kit::PopUpButton* typePopUp = nullptr;
    QLabel* passwordLabel = nullptr;
    kit::PopUpButton* passwordPopUp = nullptr;
    QLabel* customPasswordLabel = nullptr;
    NoAutofillSecureTextField* customPasswordField = nullptr;
    QLabel* confirmPasswordLabel = nullptr;
    NoAutofillSecureTextField* confirmPasswordField = nullptr;
    QLabel* passwordExplainer = nullptr;
    QProgressBar* fakeProgressIndicator = nullptr;
    QPushButton* provisionButton = nullptr;
    QPushButton* cancelButton = nullptr;

    // Where the explainer sits: below the first password field, below the confirmation, or right
    // below the protection popup. Exactly one after each update of the password controls.
    enum class ExplainerAnchor { none, toPassword, toConfirm, toPopup };
    ExplainerAnchor explainerAnchor() const { return explainerAnchor_; }

    // The clock and ticks of the creation's simulated progress (a test drives its own).
    Publishers::ProgressClock progressClock = Publishers::systemClock();
    Publishers::TickSource progressTicks = Publishers::mainQueueTicks();

    // The size field's number: what its text shows.
    double sizeNumber() const { return sizeNumber_; }
    void setSizeNumber(double value);

    void setUpForm();
    uint8_t selectedLayoutFactor() const;
    std::optional<uint64_t> sizeInBytes(double value, const QAction* unit) const;
    double sizeValue(uint64_t bytes, const QAction* unit) const;
    void updateSizeField(bool reset);
    void updateInstructions();
    void updateFreeSpace();
    void configureRAIDPopUp();
    void configurePasswordPopUp();
    void updatePasswordControls();
    platform::combine::AnyPublisher<double> fakeProgressPublisher(double duration);
    void startFakeProgress(double duration);
    // Unlocks the form on a later turn of the main queue and, with a text, reports the failure.
    void endProvisioning(std::optional<std::string> failure);
    void deviceNamePopUpChanged();
    void sizeUnitPopUpChanged();
    void raidPopUpChanged();
    void passwordPopUpChanged();
    void openLink();
    void reportDeviceNameFailure();
    void provisionButtonClicked();
    void cancelButtonClicked();

protected:
    void viewDidLoad() override;

private:
    newcontainer::SizeUnit unitOf(const QAction* unit) const;
    std::string displayName(const std::string& fguid) const;
    void lockForm(bool locked);
    QCoro::Task<void> create(newcontainer::Request request, QDialog* sheet);

    std::shared_ptr<DriverClient> dataSource_;
    std::shared_ptr<Container> container_;
    double sizeNumber_ = 0;
    ExplainerAnchor explainerAnchor_ = ExplainerAnchor::none;
    std::optional<platform::combine::AnyCancellable> progressSubscription;
    platform::combine::PassthroughSubject<std::monostate> didFinishPassthroughSubjet;
};

}  // namespace quiven
