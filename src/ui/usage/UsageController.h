// The container usage view: the table of a device's containers. It shows the devices of its
// data source, the driver client, which it holds weakly: whoever owns the client sets it before
// the table shows a row and keeps it while rows can be clicked. Main thread.
#pragma once

#include "ui/kit/ViewController.h"

#include <memory>

namespace quiven {

class DriverClient;

class UsageController : public ViewController {
public:
    explicit UsageController(QWidget* parent = nullptr);

    // None once the client is gone.
    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<DriverClient> dataSource) { dataSource_ = std::move(dataSource); }

    // The window the view is shown in, which takes the view's sheets; none while the view is not
    // shown.
    QWidget* viewWindow() const;

private:
    std::weak_ptr<DriverClient> dataSource_;
};

}  // namespace quiven
