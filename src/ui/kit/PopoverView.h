// A plain view for the content of a platform popup: once it is inside a window, it lays one
// popover-grey view over the whole window, below everything the window draws, that follows the
// window's size.
#pragma once

#include <QtWidgets/QWidget>

namespace quiven {

class PopoverView : public QWidget {
public:
    explicit PopoverView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void viewDidMoveToWindow();
};

}  // namespace quiven
