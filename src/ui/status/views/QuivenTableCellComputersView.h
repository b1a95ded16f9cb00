// The table cell that shows which computers use a container: nothing for none; a computer icon
// and the computer's name for one; a row of computer icons for several, each naming its computer
// in a tool tip and lighting up under the pointer. The row has four icons; with more than four
// computers the fourth names all the others. Main thread.
#pragma once

#include "ui/kit/ImageView.h"
#include "ui/kit/TextField.h"
#include "ui/kit/table/QuivenTableCellStackView.h"
#include "ui/kit/table/StackView.h"

#include <QtCore/QStringList>

#include <vector>

namespace quiven {

// One icon of the row: white while the pointer is over it, the control text colour otherwise.
// Qt tells a widget when the pointer enters and leaves it, so no tracking areas are kept.
class HoveredImageView : public kit::ImageView {
public:
    using kit::ImageView::ImageView;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class ComputerStackView : public StackView {
public:
    static constexpr int kIcons = 4;

    explicit ComputerStackView(QWidget* parent = nullptr);

    const std::vector<HoveredImageView*>& imageViews() const { return imageViews_; }
    virtual void setupViews();
    // One icon per name with the name as its tool tip; beyond four names the fourth icon's tool
    // tip lists the fourth name and all after it, joined by ", ".
    virtual void configure(const QStringList& names);

private:
    std::vector<HoveredImageView*> imageViews_;
};

class QuivenTableCellComputersView : public QuivenTableCellStackView {
public:
    explicit QuivenTableCellComputersView(QWidget* parent = nullptr);

    ComputerStackView* topStackView() const { return topStackView_; }
    kit::ImageView* leadingImageView() const { return leadingImageView_; }
    // Its text is the caller's to set (the names joined by ", ").
    kit::TextField* leadingTextField() const { return leadingTextField_; }

    virtual void setupViews();
    virtual void configure(const QStringList& names);

private:
    ComputerStackView* topStackView_;
    kit::ImageView* leadingImageView_;
    kit::TextField* leadingTextField_;
};

}  // namespace quiven
