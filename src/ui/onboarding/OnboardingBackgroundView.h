// The onboarding window's dark look: the backdrop behind everything it shows, and the rounded,
// outlined card that holds the current step, inset from the edges of its area.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace quiven {

// Fills all it is given with "#1e1e1e"; the content is centred on it.
class OnboardingBackgroundView : public QWidget {
public:
    explicit OnboardingBackgroundView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    static QColor backdropColor();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The content's height for a width, so that a host that fits its height to it sees a
    // wrapping page's real height.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    QWidget* content_;
};

// A card of corner radius 12 filled with "#272727" and outlined 1 point in "#525252", standing at
// the onboarding content insets from the edges of its area. The card takes all the space offered;
// the content sits at its top centre and is cut off at the card's rounded edges.
class OnboardingContentBackgroundView : public QWidget {
public:
    explicit OnboardingContentBackgroundView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // The card's rectangle in this view: the view less the insets.
    QRect cardRect() const;

    static constexpr qreal cornerRadius = 12.0;
    static QColor fillColor();
    static QColor outlineColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    QWidget* clip_;
};

}  // namespace quiven
