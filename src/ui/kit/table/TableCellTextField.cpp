/*
 * Paints in one of two ways: the base line edit draws the field while it has focus, is empty or
 * fits, and otherwise the shortened text is drawn here.
 */
#include "ui/kit/table/TableCellTextField.h"

#include "ui/kit/KitFont.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionFrame>

namespace quiven {

TableCellTextField::TableCellTextField(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setFont(kit::font(QuivenFont::regular(14)));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    setEditable(true);
}

// Read-only state, focus and mouse handling change together; calling setReadOnly alone would leave
// a field that still takes clicks and focus.
void TableCellTextField::setEditable(bool editable)
{
    setReadOnly(!editable);
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, !editable);
}

QSize TableCellTextField::sizeHint() const
{
    return QSize(QLineEdit::sizeHint().width(), QFontMetrics(font()).height() + 2);
}

void TableCellTextField::paintEvent(QPaintEvent* event)
{
    const QString shown = text();
    const QFontMetrics metrics(font());
    // Two pixels are kept free at each side: a field 100 wide has room for 96, so a text 96 wide
    // goes to the base class and one 97 wide is shortened.
    const QRect room = rect().adjusted(2, 0, -2, 0);
    if (hasFocus() || shown.isEmpty() || metrics.horizontalAdvance(shown) <= room.width()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(room, int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                     metrics.elidedText(shown, Qt::ElideRight, room.width()));
}

}  // namespace quiven
