// The New Container sheet's content. So far it names the device the container would go on and
// the LBA formats it was handed for each device, with a Cancel button that ends the sheet; the
// form that creates the container grows here. Main thread.
#pragma once

#include "common/shell/Injectable.h"
#include "driver/nvme_identify.h"
#include "ui/kit/SummaryViewController.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class Container;
class DriverClient;

class NewContainerViewController : public SummaryViewController, public Injectable {
public:
    using FormatsByDevice = std::map<std::string, std::vector<nvme_identify_lbaf>>;

    explicit NewContainerViewController(QWidget* parent = nullptr);

    // Registers the scene (storyboard newContainer, scene newContainerWindow): a sheet window
    // with this controller as content.
    static void registerScene();

    // Takes the driver client from the registry.
    void inject(const std::shared_ptr<Container>& container) override;
    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }

    // The device to preselect.
    std::optional<std::string> currentGUID;
    // Every attached device's LBA formats, by device GUID.
    FormatsByDevice allFormats;

    // Fills the form from currentGUID and allFormats.
    void setUpForm();

private:
    void refresh() override;

    std::weak_ptr<DriverClient> dataSource_;
};

}  // namespace quiven
