// What a popover window with an arrow draws behind its content: the popover outline round the
// content's frame, filled in the popover background colour, stroked with the popover border
// and casting the popover shadow. It covers the whole window, so the shadow and the arrow have
// the padding round the content to fall into.
#pragma once

#include "ui/kit/ArrowPosition.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace quiven::kit {

class PopoverBackground : public QWidget {
public:
    PopoverBackground(ArrowPosition arrowPosition, QWidget* content, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ArrowPosition arrowPosition_;
    QPointer<QWidget> content_;
};

}  // namespace quiven::kit
