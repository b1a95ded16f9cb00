// The opacity of a widget that fades, drawn with one painter: the widget and its children are
// drawn into a picture through a painter that the children's own effects (a shadow, a fade of
// their own) share, and the picture is laid on at the opacity. Qt's own opacity effect lets a
// child with an effect begin a second painter on the device being painted, which fails and
// leaves that child undrawn for the length of the fade.
#pragma once

#include <QtWidgets/QGraphicsOpacityEffect>

class QWidget;

namespace quiven::kit {

class FadeEffect : public QGraphicsOpacityEffect {
public:
    explicit FadeEffect(QWidget* widget);

protected:
    void draw(QPainter* painter) override;

private:
    QWidget* widget_;
};

// Draws the widget of an effect, children included, with the painter the effect draws with (in
// the widget's own coordinates), so that effects below it share that painter.
void drawWithSharedPainter(QWidget& widget, QPainter& painter);

}  // namespace quiven::kit
