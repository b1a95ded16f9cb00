// One piece of the usage bar: the view (BarPiece) that paints the piece's gradient, reports the
// pointer's entry and exit to its controller and turns a click into the selection of its
// container's table row; and the controller (BarPieceController) that owns the view and the
// pop-over naming the piece (its device, its name with the read-only suffix where it applies, and
// its size). The usage view keeps the controllers; a rebuild of the bar replaces them all.
// Main thread.
#pragma once

#include "ui/kit/PopoverView.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;

class QTimer;

namespace quiven {

class UsageController;

// Told when the pointer enters or leaves a piece.
class MouseDelegate {
public:
    virtual ~MouseDelegate() = default;
    virtual void mouseEntered() = 0;
    virtual void mouseExited() = 0;
};

// What a piece paints: a gradient of two colours, the first at the bottom, at an opacity, with
// rounded corners.
struct BarPieceLayer {
    std::vector<QColor> colors;
    float opacity = 1.0f;
    double cornerRadius = 0;
};

class BarPiece : public QWidget {
public:
    explicit BarPiece(QWidget* parent = nullptr);

    // The container's GUID; the device's for a free piece; empty for the parity piece.
    const std::string& nguid() const { return nguid_; }
    UsageController* usageController() const { return usageController_; }
    // Held weakly: `lifetime` is the object whose end ends the delegate.
    void setDelegate(MouseDelegate* delegate, QObject* lifetime);
    QWidget* topLevelView() const { return topLevelView_; }
    QLabel* label() const { return label_; }
    const std::optional<BarPieceLayer>& layer() const { return layer_; }
    // None: the piece paints nothing.
    void setLayer(std::optional<BarPieceLayer> layer);

    // The name is taken and not shown: the bar's pieces carry no text.
    void configure(const std::string& name, const std::string& nguid, BarPieceLayer layer, UsageController* usageController);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MouseDelegate* delegate() const { return delegateLifetime_ ? delegate_ : nullptr; }

    std::string nguid_;
    QPointer<UsageController> usageController_;
    MouseDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateLifetime_;
    QWidget* topLevelView_;
    QLabel* label_;
    std::optional<BarPieceLayer> layer_;
};

class BarPieceController : public QObject, public MouseDelegate {
public:
    static constexpr int popoverWidth = 100;
    static constexpr int popoverHeight = 50;
    static constexpr int popoverHeightWithDevice = 75;

    // `size` is the size text, already formatted. The piece view comes with view().
    BarPieceController(const std::string& name, const std::string& size, bool readOnly,
                       std::optional<std::string> deviceName);
    ~BarPieceController() override;
    BarPieceController(const BarPieceController&) = delete;
    BarPieceController& operator=(const BarPieceController&) = delete;

    const QString readOnlySuffix;
    // The pop-over's lines.
    QLabel* nameLabel() const { return popoverParts().nameLabel; }
    // The name label's text.
    const std::string& nameLine() const { return nameLine_; }
    QLabel* sizeLabel() const { return popoverParts().sizeLabel; }
    // The device line; none without a device name.
    QLabel* deviceLabel() const { return popoverParts().deviceLabel; }
    bool readOnly() const { return readOnly_; }
    const std::optional<std::string>& deviceName() const { return deviceName_; }
    void setDeviceName(std::optional<std::string> name) { deviceName_ = std::move(name); }

    // The piece view, set up with its pop-over the first time it is asked for.
    BarPiece* view();
    // The piece view without loading it.
    BarPiece* barPiece() const { return barPiece_; }
    // Gives the piece view up (to the bar that holds it): it is no longer this controller's.
    void removeView();

    // The pop-over's content (its size is the pop-over's size) and its window.
    PopoverView* popoverContent() const { return popoverParts().content; }
    QWidget* popover() const { return popoverParts().window; }
    bool isPopoverShown() const;

    // While true, hovering shows nothing; true also closes a shown pop-over.
    bool usagePopoverDisabled() const { return usagePopoverDisabled_; }
    void setUsagePopoverDisabled(bool disabled);

    // Shows the pop-over above the piece unless disabled; it closes again when the pointer leaves
    // the piece, also where no leave event comes (a menu that opened holds the pointer), and when
    // a menu opens.
    void mouseEntered() override;
    void mouseExited() override;
    void closePopover();

private:
    // The pop-over's widgets. A bar holds a piece for every container of every device, and few
    // of them are ever pointed at: the widgets are made the first time the pop-over is needed
    // (shown, or asked for), with what the controller was made with.
    struct PopoverParts {
        QLabel* nameLabel = nullptr;
        QLabel* sizeLabel = nullptr;
        QLabel* deviceLabel = nullptr;
        QPointer<PopoverView> content;
        QPointer<QWidget> window;
        // While the pop-over is shown: whether the pointer is still on the piece and no menu is open.
        QPointer<QTimer> stillOver;
    };
    const PopoverParts& popoverParts() const;
    void setUpPopover();
    void addLabelStack(const std::vector<QLabel*>& lines);
    void placePopover();

    bool readOnly_;
    std::string nameLine_;
    std::string sizeLine_;
    std::optional<std::string> deviceName_;
    QPointer<BarPiece> barPiece_;
    mutable std::optional<PopoverParts> popover_;
    bool loaded_ = false;
    bool usagePopoverDisabled_ = false;
};

}  // namespace quiven
