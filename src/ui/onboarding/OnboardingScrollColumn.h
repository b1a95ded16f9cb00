// The upper part of a step page that scrolls within the card when the window is shorter than
// the page: the window's height is capped by the presenting window or the screen, and a page
// that does not fit would otherwise squeeze its fields and wrapped texts below their height.
// It asks for the content's full height for its width, so the window still fits itself to the
// whole page where it may; with room to spare the content takes the whole area (its own stretch
// keeps it at the top). The field that takes the keyboard focus is scrolled into view.
#pragma once

#include <QtWidgets/QScrollArea>

namespace quiven {

class OnboardingScrollColumn : public QScrollArea {
public:
    // Takes the content, laid out by its own layout.
    explicit OnboardingScrollColumn(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The content's height at a width of the viewport.
    int contentHeight(int width) const;
    // The content as wide as the viewport and at least as high as it, or as high as it needs.
    void place();

    // The content's height when the page last measured it.
    int measured_ = -1;
};

}  // namespace quiven
