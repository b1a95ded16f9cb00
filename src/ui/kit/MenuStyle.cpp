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
    if (const auto* menu = dynamic_cast<const QMenu*>(widget)) {
        for (const QAction* action : menu->actions())
            widest = std::max(widest, indentationLevel(action));
    }
    return widest;
}

}  // namespace

void setIndentationLevel(QAction* action, int level) { action->setProperty(kIndentationProperty, std::max(level, 0)); }

int indentationLevel(const QAction* action)
{
    return action == nullptr ? 0 : action->property(kIndentationProperty).toInt();
}

MenuStyle::MenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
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
        const int level = indentationLevel(menu->actionAt(item->rect.center()));
        if (level > 0) {
            // The highlight keeps the whole row; only the entry's content moves right, by widening
            // the icon column in front of it (Fusion gives that column at least 20 pixels).
            QStyleOptionMenuItem indented = *item;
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
    if (type == CT_MenuItem)
        out.rwidth() += widestIndentation(widget) * kMenuIndentationPerLevel;
    return out;
}

}  // namespace quiven::kit
