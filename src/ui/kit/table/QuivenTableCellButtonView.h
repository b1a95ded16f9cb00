// A cell with one QuivenButton in a content view. The content view lies 3 pt inside the cell's
// sides and keeps the height the cell was made with; the button keeps the size the cell was
// made with and stays centred, whatever width its column gives the cell.
#pragma once

#include "ui/kit/QuivenButton.h"
#include "ui/kit/table/TableCellView.h"

#include <functional>

namespace quiven {

class QuivenTableCellButtonView : public TableCellView {
public:
    explicit QuivenTableCellButtonView(QSize frame = QSize(), QWidget* parent = nullptr);

    QWidget* contentView() const { return contentView_; }
    QuivenButton* button() const { return button_; }

    // The button's visibility; the cell itself stays shown.
    virtual void setHidden(bool hidden);
    virtual void setTitle(const QString& title);
    virtual void setToolTip(const QString& toolTip);
    virtual void setAction(std::function<void()> action);
    virtual void configure(const ButtonConfig& config);

protected:
    virtual void setupLayout();
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    QSize createdSize_;
    QWidget* contentView_;
    QuivenButton* button_;
};

}  // namespace quiven
