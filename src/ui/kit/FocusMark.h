// The kit's mark of keyboard focus: a ring of the accent colour, 2 points wide with rounded
// corners, round a control while the focus that the keyboard moved to it (Tab, Backtab) is there,
// not after a click, as the platform marks it. A control that paints itself draws the ring with
// paintFocusRing(); any other gets a FocusMark, a child laid over it that draws the ring above
// everything the control shows (a table's rows and cells too).
#pragma once

#include <QtWidgets/QWidget>

class QPainter;

namespace quiven::kit {

// Whether a focus change of that reason came from the keyboard's move between controls.
bool isKeyboardFocusMove(Qt::FocusReason reason);
// The ring inside `rect`, in the palette's highlight colour.
void paintFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette);

class FocusMark : public QWidget {
public:
    // Marks the control from now on; the mark is the control's child and goes with it.
    static FocusMark* install(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FocusMark(QWidget* control);
};

}  // namespace quiven::kit
