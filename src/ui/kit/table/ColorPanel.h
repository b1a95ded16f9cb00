// The application's shared colour picker: it shows a colour and tells its current target cell
// when the user picks another. The default is a QColorDialog; tests give their own.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>

namespace quiven {

class ColorTableCell;

class ColorPanel {
public:
    virtual ~ColorPanel() = default;

    virtual QColor color() const = 0;
    virtual void setColor(const QColor& color) = 0;
    // The cell whose colorChosen() runs on the next pick; a freed cell is never called.
    void setTarget(ColorTableCell* cell);
    ColorTableCell* target() const;
    virtual void orderFront(QObject* sender) = 0;

    // The application's panel, a QColorDialog.
    static ColorPanel& shared();

protected:
    // Runs the target's colorChosen(); the panel calls it when its colour was picked.
    void sendAction();

private:
    QPointer<QObject> target_;
};

}  // namespace quiven
