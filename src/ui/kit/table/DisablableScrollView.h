// A scroll view that scrolls under the wheel only while scrolling is enabled; otherwise the
// wheel goes on to the view behind it, so a page of such tables scrolls as one.
#pragma once

#include <QtWidgets/QScrollArea>

namespace quiven {

class DisablableScrollView : public QScrollArea {
public:
    explicit DisablableScrollView(QWidget* parent = nullptr);

    // Off at first. (Not QWidget's enabled state, which would also shut out the content's input.)
    bool isScrollingEnabled() const { return scrollingEnabled_; }
    void setScrollingEnabled(bool enabled);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    bool scrollingEnabled_ = false;
};

}  // namespace quiven
