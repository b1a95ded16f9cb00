// The opacity of a widget that fades: the widget and its children are drawn into a picture
// through a painter that the children's own effects (a shadow, a fade of their own) share, and
// the picture is laid on at the opacity. Qt's own opacity effect lets a
// child with an effect begin a second painter on the device being painted, which fails and
// leaves that child undrawn for the length of the fade.
#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsOpacityEffect>

class QPainter;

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

// The widget of an effect, children included, drawn into a picture of its own at the painter's
// scale: a painter of its own, which the effects of its children share.
QPixmap drawnAlone(QWidget& widget, const QPainter& painter);

}  // namespace quiven::kit
