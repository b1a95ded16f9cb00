#include "ui/kit/table/PinSubviewToEdges.h"

#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QWidget>

namespace quiven {

void pinSubviewToEdges(QWidget& view, QWidget* subview)
{
    // Every pinned subview fills the view, one above the other.
    QLayout* layout = view.layout();
    if (!layout) {
        auto* stack = new QStackedLayout(&view);
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->setContentsMargins(0, 0, 0, 0);
        layout = stack;
    }
    layout->addWidget(subview);
    subview->show();
}

}  // namespace quiven
