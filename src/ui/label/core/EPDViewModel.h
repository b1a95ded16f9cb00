// The Label tab's model: the devices whose label can be designed, by name and model, and the one
// chosen. It reads them from the driver client (held weakly) when asked to. No widgets; main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

class EPDViewModel {
public:
    struct Device {
        std::string fguid;
        std::string name;
        std::string type;  // the model's name, "Unknown" without one
    };

    // The second argument is the first device to choose (its index); out of range chooses the
    // first.
    explicit EPDViewModel(std::weak_ptr<DriverClient> dataSource, int initialSelection = 0);

    // Re-reads the connected devices, their names and models; keeps the chosen device while it is
    // still connected, else chooses by the initial index. Tells the change listener.
    void refreshDevices();

    const std::vector<Device>& devices() const { return devices_; }
    const std::optional<std::string>& selectedDevice() const { return selected_; }
    // Chooses a listed device; any other GUID is ignored.
    void select(const std::string& fguid);
    // How often refreshDevices() has run.
    int refreshCount() const { return refreshCount_; }

    // Called after every change of the list or the choice.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    void changed() const;

    std::weak_ptr<DriverClient> dataSource_;
    int initialSelection_;
    std::vector<Device> devices_;
    std::optional<std::string> selected_;
    int refreshCount_ = 0;
    std::function<void()> onChange_;
};

}  // namespace quiven
