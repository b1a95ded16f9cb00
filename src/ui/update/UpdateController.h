// The update window: the products that have a newer image, each with its current version and
// the version on offer. While it is open the application delegate's updateWindowOpen is true.
// The install steps are the update window's own; this window lists what was found and closes.
// Main thread.
#pragma once

#include "ui/kit/SummaryViewController.h"
#include "update/UpdateProduct.h"

#include <memory>
#include <vector>

class QDialog;

namespace quiven {

class DriverClient;

class UpdateController : public SummaryViewController {
public:
    explicit UpdateController(QWidget* parent = nullptr);
    ~UpdateController() override;

    // Registers the scene (storyboard updateController, scene updateWindowController).
    static void registerScene();
    // The window for the products (deleted when it closes) with the update window marked open
    // until then; none when the scene cannot be built.
    static QDialog* present(const std::vector<UpdateProduct>& products, std::shared_ptr<DriverClient> dataSource);

    std::vector<UpdateProduct> products;
    std::weak_ptr<DriverClient> dataSource;

private:
    void refresh() override;
    void markClosed();

    bool markedOpen_ = false;
};

}  // namespace quiven
