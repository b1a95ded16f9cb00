// The one cell of every component table: a fan, a cooling module, an SSD, a storage slot or a
// Thunderbolt port. A status glyph at its leading edge (a plain image while the component is
// healthy, a clickable fault button while the device reports faults for it, a spinner while the
// SSD is resilvered), a one-line label with the component's display name or the port's host,
// and on request a smaller grey label after it. The labels are light one-line labels rather than
// the kit's cell text field: nothing in a component cell is edited, and every reload makes them anew. Tables make a new cell per request and
// configure it once, so a cell's scrub subscription ends with the cell.
#pragma once

#include "faults/FaultInfo.h"
#include "logpages/ScrubInfo.h"
#include "platform/combine/AnyCancellable.h"
#include "ui/kit/Image.h"
#include "ui/kit/table/TableCellView.h"
#include "ui/status/ComponentRules.h"

#include <QtGui/QColor>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace quiven {

class DriverClient;
namespace kit {
class ImageView;
class SpinningProgressIndicator;
}  // namespace kit

// A cell's images: healthy, faulted, and for ports not running and selected; with tintImgs the
// cell colours them by fault state.
struct ComponentImages {
    std::optional<kit::Image> successImg;
    std::optional<kit::Image> errorImg;
    std::optional<kit::Image> inactiveImg;
    std::optional<kit::Image> selectedImg;
    bool tintImgs = false;

    explicit ComponentImages(ComponentKind kind);
    ComponentImages() = default;
};

// What a cell shows, given by name at the tables that make cells.
struct ComponentCellContent {
    ComponentKind kind = ComponentKind::fan;
    ComponentImages images;
    // Only where the cell follows the scrub progress (SSD cells); held weakly.
    std::weak_ptr<DriverClient> dataSource;
    std::optional<std::string> fguid;
    std::optional<std::string> name;
    // A port's host.
    std::optional<std::string> hostname;
    std::optional<std::vector<FaultInfo>> faults;
    // A port's state; none reads as the empty text.
    std::optional<std::string> state;
    bool hasSecondaryLabel = false;
    std::optional<std::string> secondaryLabelText;
};

// Cell to table: the cell's fault button was clicked.
class ComponentTableCellDelegate {
public:
    virtual ~ComponentTableCellDelegate() = default;
    virtual void componentFaultClicked(const std::vector<FaultInfo>& faults, const std::string& fguid) = 0;
};

// Table to the status tab: an item (index in the table's own numbering) or a fault was clicked.
class ComponentStatusTableViewDelegate {
public:
    virtual ~ComponentStatusTableViewDelegate() = default;
    virtual void componentItemClicked(ComponentKind kind, int index) = 0;
    virtual void componentFaultClicked(const std::vector<FaultInfo>& faults, const std::string& fguid) = 0;
};

class ComponentTableCell : public TableCellView {
public:
    explicit ComponentTableCell(QWidget* parent = nullptr);
    ~ComponentTableCell() override;

    // A one-line label cut at its tail with "…", see-through, letting the mouse through to its
    // table so that clicks select rows there.
    static QLabel* makeLabel(QWidget* parent);

    // Held weakly: the table that made the cell outlives it.
    ComponentTableCellDelegate* delegate = nullptr;

    // Once, after creation.
    virtual void configure(ComponentCellContent content);

    bool isSelected() const { return isSelected_; }
    // Port cells: true shows the selected image, false the port's state again.
    void setSelected(bool selected);

    QAbstractButton* faultButton() const { return faultButton_; }
    kit::ImageView* faultImage() const { return faultImage_; }
    kit::SpinningProgressIndicator* resilverProgressSpinner() const { return spinner_; }
    QLabel* primaryLabel() const { return primaryLabel_; }
    QLabel* secondaryaryLabel() const { return secondaryaryLabel_; }
    // What the fault button shows and its tint (none: untinted).
    const std::optional<kit::Image>& faultButtonImage() const { return faultButtonImage_; }
    const std::optional<QColor>& faultButtonTint() const { return faultButtonTint_; }

    const std::optional<ComponentKind>& componentKind() const { return componentKind_; }
    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& fguid() const { return fguid_; }
    const std::optional<std::vector<FaultInfo>>& faults() const { return faults_; }
    const std::string& state() const { return state_; }
    bool isSubscribedToScrubProgress() const { return bool(scrubProgressSubscription_); }

    virtual void updateContent();
    virtual void updateFaultState(const std::optional<std::vector<FaultInfo>>& faults);
    virtual void updatePortState(const std::string& state, const std::optional<std::vector<FaultInfo>>& faults);
    virtual void subscribeScrubProgress(const std::optional<std::string>& fguid);
    virtual void handleScrubProgress(const ScrubInfo& scrub);
    virtual void setLabel(const QString& text, const std::optional<QString>& toolTip);
    virtual void faultButtonClicked();

protected:
    virtual void setupViews();
    virtual void setupSecondaryLabel();
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutViews();
    void setFaultButtonImage(std::optional<kit::Image> image, std::optional<QColor> tint);

    QAbstractButton* faultButton_ = nullptr;
    kit::ImageView* faultImage_ = nullptr;
    kit::SpinningProgressIndicator* spinner_ = nullptr;
    QLabel* primaryLabel_ = nullptr;
    QLabel* secondaryaryLabel_ = nullptr;
    // The primary label ends 8 pt before the cell's trailing edge, unless a secondary label
    // follows it at its natural width.
    bool primaryLabelTrailingConstraint_ = true;
    bool isSelected_ = false;
    std::optional<ComponentKind> componentKind_;
    std::optional<ComponentImages> componentImgs_;
    std::weak_ptr<DriverClient> dataSource_;
    std::optional<std::string> name_;
    std::optional<std::string> fguid_;
    std::optional<std::vector<FaultInfo>> faults_;
    std::string state_;
    std::optional<std::string> hostname_;
    std::optional<platform::combine::AnyCancellable> scrubProgressSubscription_;
    bool hasSecondaryLabel_ = false;
    std::optional<std::string> secondaryLabelText_;
    std::optional<kit::Image> faultButtonImage_;
    std::optional<QColor> faultButtonTint_;
};

}  // namespace quiven
