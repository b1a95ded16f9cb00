/*
 * Puts a proxy over the Fusion style that draws check box and radio indicators and menu separators
 * itself, moves indented menu entries to the right, and leaves the rest to Fusion. An entry's
 * level is kept as a dynamic property on its QAction. drawControl reads it to shift the content,
 * and sizeFromContents reads the menu's largest level to make room for the shift. Both multiply by
 * kMenuIndentationPerLevel and must stay in step, or indented text would outgrow its row.
 */
#include "ui/kit/MenuStyle.h"

#include "ui/kit/QuivenColor.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOptionMenuItem>

#include <algorithm>

namespace quiven::kit {

namespace {

constexpr const char* kIndentationProperty = "quivenIndentationLevel";
constexpr int kFusionMinimumIconColumn = 20;

int widestIndentation(const QWidget* widget)
{
    int widest = 0;
    // A null widget or one that is no menu fails the cast and gives 0.
    if (const auto* menu = dynamic_cast<const QMenu*>(widget)) {
        for (const QAction* action : menu->actions())
            widest = std::max(widest, indentationLevel(action));
    }
    return widest;
}

}  // namespace

// Negative levels are stored as 0, so a level can only add width.
void setIndentationLevel(QAction* action, int level) { action->setProperty(kIndentationProperty, std::max(level, 0)); }

int indentationLevel(const QAction* action)
{
    // Null is allowed because drawControl passes on what actionAt finds, which may be nothing. An
    // action without the property reads as 0.
    return action == nullptr ? 0 : action->property(kIndentationProperty).toInt();
}

// The proxy takes ownership of the Fusion style created here.
MenuStyle::MenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void MenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    // A missing option goes to the base style as well, since the drawing below reads its state and
    // rectangle.
    if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) || option == nullptr) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    // State_NoChange is the partly checked box: it is filled like a checked one and differs only
    // in its mark.
    const bool on = option->state & (State_On | State_NoChange);
    // A light rim on whatever dark colour lies below; when on, the accent filled in with a white
    // mark, so that an on box reads stronger than an off one.
    const QColor rim = on ? QColor(Qt::white) : QColor(255, 255, 255, enabled ? 160 : 70);
    QColor fill = QuivenColor(QuivenColor::Case::QuivenPurple).qColor();
    if (!enabled)
        fill.setAlpha(110);
    const QColor mark = enabled ? QColor(Qt::white) : QColor(255, 255, 255, 140);
    // Drawn one pixel inside the rectangle, because half of the 1.2 pixel rim falls outside the
    // shape's edge.
    const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(rim, 1.2));
    painter->setBrush(on ? QBrush(fill) : QBrush(Qt::NoBrush));
    if (element == PE_IndicatorRadioButton) {
        painter->drawEllipse(box);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            // A rectangle of 16 pixels leaves a box of 14 and so a dot of 5.6.
            const double d = box.width() * 0.4;
            painter->drawEllipse(QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
        }
    } else {
        painter->drawRoundedRect(box, 3, 3);
        // The stroke grows with the box, 1.75 for a width of 14; below a width of 12 the minimum
        // of 1.5 holds.
        QPen pen(mark, std::max(1.5, box.width() / 8));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const QRectF in = box.adjusted(box.width() * 0.22, box.height() * 0.22, -box.width() * 0.22, -box.height() * 0.22);
        // Must be asked before "on", which is true for this state too and would draw the tick.
        if (option->state & State_NoChange) {
            painter->drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
        } else if (on) {
            const QPointF tick[] = {{in.left(), in.center().y()},
                                    {in.left() + in.width() * 0.38, in.bottom()},
                                    {in.right(), in.top()}};
            painter->drawPolyline(tick, 3);
        }
    }
    painter->restore();
}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    // Gives null for an option of another type, so the item is tested before each use.
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = dynamic_cast<const QMenu*>(widget);
    if (element == CE_MenuItem && item != nullptr && item->menuItemType == QStyleOptionMenuItem::Separator) {
        // Fusion's separator is a shade of the menu's own colour, which the dark palette hides.
        painter->save();
        painter->setPen(QuivenColor::Custom(QStringLiteral("macOSSeparator")).qColor());
        const int y = item->rect.center().y();
        painter->drawLine(item->rect.left() + 8, y, item->rect.right() - 8, y);
        painter->restore();
        return;
    }
    if (element == CE_MenuItem && item != nullptr && menu != nullptr) {
        // The style option does not name its action, so the entry is looked up by the middle of
        // its row.
        const int level = indentationLevel(menu->actionAt(item->rect.center()));
        if (level > 0) {
            // The highlight keeps the whole row; only the entry's content moves right, by widening
            // the icon column in front of it (Fusion gives that column at least 20 pixels).
            QStyleOptionMenuItem indented = *item;
            // With icons 16 wide and level 2, the column becomes 20 plus two indentation steps.
            indented.maxIconWidth = std::max(item->maxIconWidth, kFusionMinimumIconColumn) + level * kMenuIndentationPerLevel;
            QProxyStyle::drawControl(element, &indented, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const
{
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Each entry is widened by the deepest level in the menu, not its own, as the option does not
    // say which action is being measured.
    if (type == CT_MenuItem)
        out.rwidth() += widestIndentation(widget) * kMenuIndentationPerLevel;
    return out;
}

}  // namespace quiven::kit
