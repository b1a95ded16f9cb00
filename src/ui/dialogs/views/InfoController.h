// The Info sheet of a device ("About Device") or of one of its containers ("About Container"): a
// picture, a title, two subtitle lines and a grid of labelled values that can be selected and
// copied, with an OK button. It reads its values each time it is about to be shown and, while
// shown, closes itself as soon as its device or container is gone. Main thread.
#pragma once

#include "ui/dialogs/InfoContent.h"
#include "ui/kit/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace quiven {

class DriverClient;

namespace kit {
class ImageView;
}

class InfoController : public ViewController {
public:
    explicit InfoController(QWidget* parent = nullptr);
    ~InfoController() override;

    // Registers the Info scene (storyboard infoController, scene infoWindow): a sheet window with
    // this controller as content.
    static void registerScene();

    // Builds the Info sheet from its scene, gives it the GUIDs and the driver client and begins
    // it as a sheet on the window; the completion runs when the sheet ends, or at once when there
    // is no window, no scene or no InfoController in it.
    static void present(QWidget* on, const std::string& fguid, const std::optional<std::string>& nguid,
                        std::weak_ptr<DriverClient> dataSource, std::function<void()> completion);

    const std::string titleDeviceFormat;
    const std::string titleContainerFormat;

    kit::ImageView* infoImage = nullptr;
    QLabel* infoTitle = nullptr;
    QLabel* infoSubtitle1 = nullptr;
    QLabel* infoSubtitle2 = nullptr;
    QPushButton* okButton = nullptr;
    QGridLayout* infoGrid = nullptr;

    std::string fguid;
    std::optional<std::string> nguid;
    std::weak_ptr<DriverClient> dataSource;

    // Replaces the grid's rows by these, in order.
    void setRows(const std::vector<InfoItem>& rows);
    // The rows the grid shows now: each title with the whole value (as copied, not as elided).
    std::vector<std::pair<QString, QString>> shownRows() const;
    // The name under which the shown sheet follows the driver client's changes; empty while hidden.
    const std::string& callbackName() const { return callbackName_; }

    void okButtonClicked();

private:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    void resizeToFit();
    void clearInfo();
    void show(const InfoContent& content);
    void driverChanged();
    void removeCallback();

    std::string callbackName_;
    std::weak_ptr<DriverClient> registeredWith_;
};

}  // namespace quiven
