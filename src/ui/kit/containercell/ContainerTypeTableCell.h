// The cell of the usage table's type column: the container's type as text or, when the
// container has a fault, a fault button in its place. The button opens the fault window for that
// fault as a sheet over the usage view's window, with one page whose action captures the
// device's logs; the cell itself captures nothing. Tables reuse the cell, so each configuration
// replaces the previous row's fault and usage view. The usage view is known to the cell only as
// the owner below, so that the kit does not reach up into the view that holds its cells.
// Main thread.
#pragma once

#include "faults/FaultInfo.h"
#include "ui/kit/containercell/ContainerTypeCellOwner.h"
#include "ui/kit/table/TableCellView.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <optional>

namespace quiven {

class QuivenButton;

class ContainerTypeTableCell : public TableCellView {
public:
    explicit ContainerTypeTableCell(QWidget* parent = nullptr);

    // Shows the text, or the fault button when a fault is given; keeps a copy of the fault and
    // the usage view (held weakly).
    void configure(std::optional<FaultInfo> fault, const QString& text, ContainerTypeCellOwner* controller);

    // The fault button's action. Without a fault, a usage view or a device GUID in the fault it
    // does nothing; the window is shown only while the usage view is in a window.
    void faultButtonClicked();

    QuivenButton* faultButton() const { return faultButton_; }
    const std::optional<FaultInfo>& fault() const { return fault_; }
    // None once the usage view is gone.
    ContainerTypeCellOwner* controller() const { return controllerLife_ ? controller_ : nullptr; }

private:
    QPointer<QuivenButton> faultButton_;
    std::optional<FaultInfo> fault_;
    ContainerTypeCellOwner* controller_ = nullptr;
    QPointer<QObject> controllerLife_;
};

}  // namespace quiven
