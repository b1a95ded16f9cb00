// The Info sheet of a device or of one of its containers. So far it names the device (model,
// firmware, configuration) or the container, with a Done button. Main thread.
#pragma once

#include "ui/kit/SummaryViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace quiven {

class DriverClient;

class InfoController : public SummaryViewController {
public:
    explicit InfoController(QWidget* parent = nullptr);

    // Registers the Info scene (storyboard infoController, scene infoWindow): a sheet window with
    // this controller as content.
    static void registerScene();

    // Builds the Info sheet from its scene, gives it the GUIDs and the driver client and begins
    // it as a sheet on the window; the completion runs when the sheet ends, or at once when there
    // is no window, no scene or no InfoController in it.
    static void present(QWidget* on, const std::string& fguid, const std::optional<std::string>& nguid,
                        std::weak_ptr<DriverClient> dataSource, std::function<void()> completion);

    std::string fguid;
    std::optional<std::string> nguid;
    std::weak_ptr<DriverClient> dataSource;

private:
    void refresh() override;
};

}  // namespace quiven
