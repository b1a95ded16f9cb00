#include "ui/kit/ActionMenuItem.h"

namespace quiven {

ActionMenuItem::ActionMenuItem(const QString& title, const QKeySequence& keyEquivalent, QObject* parent)
    : QAction(title, parent)
{
    setShortcut(keyEquivalent);
}

}  // namespace quiven
