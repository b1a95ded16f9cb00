// A frameless, translucent tool window over a parent window: it shows one view padded by 40
// points, on the arrowed popover panel when it has an arrow, places itself at a point of its
// parent, moves with the parent, and closes on Escape or when it stops being the active window.
// Main thread only.
#pragma once

#include "ui/kit/ArrowPosition.h"

#include <QtCore/QPointer>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

#include <functional>

namespace quiven {

class PopoverWindow : public QWidget {
public:
    static constexpr int contentPadding = 40;

    // A window of no size, not yet attached to a parent.
    PopoverWindow(bool canBecomeKey, bool canBecomeMain, bool hasArrow, ArrowPosition arrowPosition);

    bool canBecomeKey() const { return canBecomeKey_; }
    void setCanBecomeKey(bool canBecomeKey);
    bool canBecomeMain() const { return canBecomeMain_; }
    void setCanBecomeMain(bool canBecomeMain) { canBecomeMain_ = canBecomeMain; }
    bool hasArrow() const { return hasArrow_; }
    void setHasArrow(bool hasArrow) { hasArrow_ = hasArrow; }
    ArrowPosition arrowPosition() const { return arrowPosition_; }
    void setArrowPosition(ArrowPosition position) { arrowPosition_ = position; }
    // Runs after every close, once the window is hidden.
    const std::function<void()>& didClose() const { return didClose_; }
    void setDidClose(std::function<void()> didClose) { didClose_ = std::move(didClose); }

    // Shows above the parent window and moves with it.
    void attachTo(QWidget* parentWindow);
    QWidget* parentWindow() const { return parentWindow_.data(); }

    // Shows the content (taken over) and places the window: with `topLeft` the point is where
    // the window's top-left corner belongs, otherwise where its bottom-left corner belongs; the
    // point is in the parent window's coordinates. Without a parent the window stays where and
    // as large as it is.
    void setContent(QWidget* content, bool topLeft, QPointF point);
    // The padded (and, with an arrow, decorated) content the window shows; none before setContent.
    QWidget* contentView() const { return host_; }
    // What of the window the popover covers, in its coordinates: the panel round the content
    // and, with an arrow, the arrow and the outline's line; none before the content is placed.
    QRegion outline() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* decorate(QWidget* content) const;
    void host(QWidget* decorated);
    void place(bool topLeft, QPointF point);
    // Where nothing composites the screen, the window is cut to its outline, so that its
    // transparent padding shows what lies beneath instead of black. Once the content is laid
    // out: an outline taken before is too small, and the window would not show.
    void scheduleMask();
    void updateMask();

    bool canBecomeKey_;
    bool canBecomeMain_;
    bool hasArrow_;
    ArrowPosition arrowPosition_;
    std::function<void()> didClose_;
    QPointer<QWidget> parentWindow_;
    QWidget* host_ = nullptr;
    QPointer<QWidget> content_;
    bool maskPending_ = false;
    bool wasActive_ = false;
};

}  // namespace quiven
