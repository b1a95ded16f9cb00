#include "ui/usage/BarPiece.h"

#include "foundation/L10n.h"
#include "ui/kit/PopoverBackgroundShape.h"
#include "ui/kit/PopoverView.h"
#include "ui/usage/UsageController.h"
#include "ui/usage/core/UsageBar.h"

#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QLinearGradient>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

QLabel* popoverLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAutoFillBackground(false);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The pop-over only names the piece: a window as large as its grey panel that takes neither the
// pointer nor the focus. A tool tip's kind of window is placed where it is asked to be (the window
// manager neither moves nor decorates it) and is never translucent, so that no clear margin can
// show as a dark box over the device selector on a desktop without a compositor.
constexpr Qt::WindowFlags kPopoverFlags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                          Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint;
constexpr double kPopoverCornerRadius = 6;

}  // namespace

// ---- BarPiece

BarPiece::BarPiece(QWidget* parent) : QWidget(parent)
{
    // The piece's one top-level view fills it and holds the (always empty) label.
    topLevelView_ = new QWidget(this);
    topLevelView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_ = new QLabel(topLevelView_);
    label_->setTextFormat(Qt::PlainText);
    auto* inner = new QVBoxLayout(topLevelView_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(label_);
    auto* pin = new QVBoxLayout(this);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(topLevelView_);
    setMouseTracking(true);
}

void BarPiece::setDelegate(MouseDelegate* delegate, QObject* lifetime)
{
    delegate_ = delegate;
    delegateLifetime_ = lifetime;
}

void BarPiece::setLayer(std::optional<BarPieceLayer> layer)
{
    layer_ = std::move(layer);
    update();
}

void BarPiece::configure(const std::string&, const std::string& nguid, BarPieceLayer layer, UsageController* usageController)
{
    nguid_ = nguid;
    usageController_ = usageController;
    layer.cornerRadius = 4;
    setLayer(std::move(layer));
    label_->setText(QString());
}

void BarPiece::paintEvent(QPaintEvent*)
{
    if (!layer_ || layer_->colors.empty() || width() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(layer_->opacity);
    // The first colour at the bottom edge, the last at the top, evenly spaced.
    QLinearGradient gradient(0, height(), 0, 0);
    const auto& colors = layer_->colors;
    for (size_t i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(rect()), layer_->cornerRadius, layer_->cornerRadius);
}

void BarPiece::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (usageController_)
        usageController_->selectContainer(nguid_);
}

void BarPiece::enterEvent(QEnterEvent* event)
{
    event->accept();
    if (MouseDelegate* d = delegate())
        d->mouseEntered();
}

void BarPiece::leaveEvent(QEvent* event)
{
    event->accept();
    if (MouseDelegate* d = delegate())
        d->mouseExited();
}

// ---- BarPieceController

BarPieceController::BarPieceController(const std::string& name, const std::string& size, bool readOnly,
                                       std::optional<std::string> deviceName)
    : readOnlySuffix(QString::fromStdString(L10n::text("POPOVER_READ_ONLY", "Read-Only", ""))),
      readOnly_(readOnly),
      nameLine_(usage::barPieceNameLine(name, readOnly, readOnlySuffix.toStdString())),
      sizeLine_(size),
      deviceName_(std::move(deviceName)),
      barPiece_(new BarPiece)
{
}

BarPieceController::~BarPieceController()
{
    if (popover_) {
        delete popover_->window.data();
        delete popover_->content.data();
    }
    delete barPiece_.data();
}

BarPiece* BarPieceController::view()
{
    if (!loaded_ && barPiece_) {
        loaded_ = true;
        barPiece_->setDelegate(this, this);
    }
    return barPiece_;
}

void BarPieceController::removeView()
{
    if (barPiece_) {
        barPiece_->setLayer(std::nullopt);
        delete barPiece_.data();
    }
}

const BarPieceController::PopoverParts& BarPieceController::popoverParts() const
{
    if (!popover_)
        const_cast<BarPieceController*>(this)->setUpPopover();
    return *popover_;
}

void BarPieceController::setUpPopover()
{
    PopoverParts& parts = popover_.emplace();
    parts.content = new PopoverView;
    parts.window = new QWidget(nullptr, kPopoverFlags);
    parts.nameLabel = popoverLine(QString::fromStdString(nameLine_), parts.content);
    parts.sizeLabel = popoverLine(QString::fromStdString(sizeLine_), parts.content);
    QWidget* window = parts.window;
    window->setObjectName(QStringLiteral("barPiecePopover"));
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    parts.stillOver = new QTimer(window);
    parts.stillOver->setInterval(100);
    QObject::connect(parts.stillOver, &QTimer::timeout, window, [this] {
        const bool over = barPiece_ && barPiece_->isVisible() && barPiece_->rect().contains(barPiece_->mapFromGlobal(QCursor::pos()));
        if (!over || QApplication::activePopupWidget())
            closePopover();
    });
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);

    PopoverView* content = parts.content;
    content->setGeometry(0, 0, popoverWidth, popoverHeight);
    std::vector<QLabel*> lines{parts.nameLabel, parts.sizeLabel};
    if (deviceName_) {
        parts.deviceLabel = popoverLine(QString::fromStdString(*deviceName_), content);
        lines.insert(lines.begin(), parts.deviceLabel);
        content->setGeometry(0, 0, popoverWidth, popoverHeightWithDevice);
    }
    // The content's frame is the pop-over's content size, and the window's: the content view
    // paints the window in the pop-over's grey, cut to a rounded panel.
    content->setFixedSize(content->size());
    window->setFixedSize(content->size());
    layout->addWidget(content);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(window->size())), kPopoverCornerRadius, kPopoverCornerRadius);
    window->setMask(QRegion(panel.toFillPolygon().toPolygon()));
    addLabelStack(lines);
}

void BarPieceController::addLabelStack(const std::vector<QLabel*>& lines)
{
    // As wide as the content, centred on it vertically.
    auto* stack = new QVBoxLayout(popover_->content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addStretch(1);
    for (QLabel* line : lines)
        stack->addWidget(line);
    stack->addStretch(1);
}

bool BarPieceController::isPopoverShown() const { return popover_ && popover_->window && popover_->window->isVisible(); }

void BarPieceController::setUsagePopoverDisabled(bool disabled)
{
    usagePopoverDisabled_ = disabled;
    if (disabled && isPopoverShown())
        closePopover();
}

void BarPieceController::mouseEntered()
{
    if (usagePopoverDisabled_ || !barPiece_)
        return;
    view();
    QWidget* window = popoverParts().window;
    if (!window)
        return;
    placePopover();
    window->show();
    window->raise();
    if (popover_->stillOver)
        popover_->stillOver->start();
}

void BarPieceController::mouseExited() { closePopover(); }

void BarPieceController::closePopover()
{
    if (!popover_)
        return;
    if (popover_->stillOver)
        popover_->stillOver->stop();
    if (isPopoverShown())
        popover_->window->close();
}

// Above the piece, centred on it, an arrow's room away (below it where the screen has no room
// above), and on the piece's screen.
void BarPieceController::placePopover()
{
    QWidget* popover = popover_->window;
    QWidget* window = barPiece_->window();
    // Over the window that holds the piece: a transient window of it where the platform asks for one.
    if (popover->parentWidget() != window)
        popover->setParent(window, kPopoverFlags);
    const QRect piece(barPiece_->mapToGlobal(QPoint(0, 0)), barPiece_->size());
    QScreen* screen = QGuiApplication::screenAt(piece.center());
    if (!screen)
        screen = barPiece_->screen();
    const QRect available = screen ? screen->availableGeometry() : piece.adjusted(-100000, -100000, 100000, 100000);
    const QRect frame =
        usage::barPopoverFrame(piece, popover->size(), available, int(PopoverBackgroundShape::arrowHeight));
    popover->move(frame.topLeft());
}

}  // namespace quiven
