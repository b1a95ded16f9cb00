// A cell with a colour well. Clicking the well opens the shared colour panel on the well's
// colour with this cell as its target; a colour picked there goes into the well and nowhere
// else.
#pragma once

#include "ui/kit/table/ColorWell.h"
#include "ui/kit/table/TableCellView.h"

#include <QtCore/QPointer>

namespace quiven {

class ColorPanel;

class ColorTableCell : public TableCellView {
public:
    // The panel is the application's shared one unless another is given.
    explicit ColorTableCell(ColorPanel* panel = nullptr, QWidget* parent = nullptr);

    ColorWell* colorWell() const { return colorWell_; }
    void setColorWell(ColorWell* well) { colorWell_ = well; }

    // Shows the colour in the well and disables the well.
    virtual void setColor(const QColor& color);
    virtual void colorWellClicked(QObject* sender);
    virtual void colorChosen();

private:
    ColorPanel& panel_;
    QPointer<ColorWell> colorWell_;
};

}  // namespace quiven
