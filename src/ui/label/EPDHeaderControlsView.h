// The device row at the top of the Label tab: a pop-up of the attached devices when there are two
// or more, the device's name in purple when there is one, and info and eject buttons for the
// selected device. The screen hands it the devices, a two-way binding to the selected GUID, the
// name and the two actions at every update; the coordinator carries the user's choices back.
// Refilling the controls never counts as a choice. Main thread.
#pragma once

#include "ui/label/core/EPDViewModel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

namespace kit {
class PopUpButton;
}

class EPDHeaderControlsView : public QWidget {
public:
    using DeviceAction = std::function<void(const std::optional<std::string>& fguid)>;
    // A value owned elsewhere, read and written through the two closures.
    struct Binding {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
        std::string wrappedValue() const { return get ? get() : std::string(); }
    };

    // The target of the controls: it keeps the row's binding and closures of the last update and
    // refers to the controls without owning them.
    class Coordinator {
    public:
        explicit Coordinator(Binding selectedDevice) : selectedDevice(std::move(selectedDevice)) {}

        Binding selectedDevice;
        bool isUpdating = false;
        DeviceAction didTapInfoButton;
        DeviceAction didTapEjectButton;
        QPointer<kit::PopUpButton> popUpButton;
        QPointer<QLabel> deviceNameField;
        QPointer<QPushButton> infoButton;
        QPointer<QPushButton> ejectButton;

        // The pop-up's chosen device becomes the launch device and the bound selection.
        void deviceSelectionChanged();
        void infoButtonClicked();
        void ejectButtonClicked();
    };

    // Builds the row and its four controls, with the coordinator over the binding.
    explicit EPDHeaderControlsView(Binding selectedDevice = {}, QWidget* parent = nullptr);
    ~EPDHeaderControlsView() override;

    // Hands the values to the coordinator and refills the controls from them.
    void update(std::vector<EPDViewModel::DisplayData> devices, Binding selectedDevice, std::string selectedDeviceName,
                bool showsDeviceActions, DeviceAction didTapInfoButton, DeviceAction didTapEjectButton);

    Coordinator& coordinator() { return *coordinator_; }
    const std::vector<EPDViewModel::DisplayData>& devices() const { return devices_; }
    kit::PopUpButton* popUpButton() const { return coordinator_->popUpButton; }
    QLabel* deviceNameField() const { return coordinator_->deviceNameField; }
    QPushButton* infoButton() const { return coordinator_->infoButton; }
    QPushButton* ejectButton() const { return coordinator_->ejectButton; }

    // A borderless button showing the system symbol alone, tinted in the control text colour,
    // 24 x 21; clicking it runs the action.
    static QPushButton* makeIconButton(const QString& symbolName, std::function<void()> action, QWidget* context);

private:
    std::unique_ptr<Coordinator> coordinator_;
    std::vector<EPDViewModel::DisplayData> devices_;
    std::string selectedDeviceName_;
    bool showsDeviceActions_ = false;
};

}  // namespace quiven
