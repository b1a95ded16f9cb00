// What the usage table's container type cell needs of the view whose table holds it.
#pragma once

#include <memory>

class QWidget;

namespace quiven {

class DriverClient;

// What the cell needs of the view whose table holds it (a QObject): the driver client, and the
// window that takes the fault window as a sheet (none while the view is not shown).
class ContainerTypeCellOwner {
public:
    virtual ~ContainerTypeCellOwner() = default;
    virtual std::shared_ptr<DriverClient> dataSource() const = 0;
    virtual QWidget* viewWindow() const = 0;
};

}  // namespace quiven
