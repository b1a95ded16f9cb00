// What the usage view's two container menus share: the modifier keys as they are when a menu is
// built, the pointer's place in a window, and popping a menu up there. The modifier source and
// the pop-up can be replaced (tests read the menu instead of running it). Main thread.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/Qt>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace quiven::usage {

using ModifierSource = std::function<Qt::KeyboardModifiers()>;
// None restores the keyboard's own state.
void setModifierSource(ModifierSource source);
Qt::KeyboardModifiers currentModifiers();
// The Option key of the menus: Qt's Alt.
bool optionKeyDown();

// Pops the menu up at the point of the content view, no item under the pointer.
using MenuPopUp = std::function<void(QMenu* menu, QWidget* contentView, QPoint at)>;
// None restores the real pop-up.
void setMenuPopUp(MenuPopUp popUp);
void popUpMenu(QMenu* menu, QWidget* contentView, QPoint at);

// The pointer's current place in the window's coordinates (always a point).
std::optional<QPoint> mouseLocationInWindow(const QWidget* window);

// Pops the menu up under the pointer in the application's main window's content view; false
// (nothing shown) without a main window. Given the control it belongs to (a row's gear), the
// menu opens under the pointer only while the pointer is on that control's row; opened from the
// keyboard, with the pointer elsewhere, it opens at the control, below its left edge.
bool popUpInMainWindow(QMenu* menu, const QWidget* anchor = nullptr);

}  // namespace quiven::usage
