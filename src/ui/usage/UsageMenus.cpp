/*
 * Tells a container menu which modifier keys are down and where the pointer is, then opens the
 * menu. Two process-wide slots hold the optional replacements, and while a slot is empty its call
 * goes to Qt. popUpInMainWindow picks a point in the main window's coordinates, converts it to the
 * content widget's and hands it to popUpMenu, which passes it to the replacement or maps it to the
 * screen.
 */
#include "ui/usage/UsageMenus.h"

#include "ui/kit/MainWindow.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <utility>

namespace quiven::usage {

namespace {

ModifierSource& modifierSlot()
{
    static ModifierSource source;
    return source;
}

MenuPopUp& popUpSlot()
{
    static MenuPopUp popUp;
    return popUp;
}

}  // namespace

void setModifierSource(ModifierSource source) { modifierSlot() = std::move(source); }

Qt::KeyboardModifiers currentModifiers()
{
    if (const ModifierSource& source = modifierSlot())
        return source();
    // Asks the platform for the keys' state now; keyboardModifiers() would give the state as of
    // the last events Qt handled.
    return QGuiApplication::queryKeyboardModifiers();
}

bool optionKeyDown() { return currentModifiers().testFlag(Qt::AltModifier); }

void setMenuPopUp(MenuPopUp popUp) { popUpSlot() = std::move(popUp); }

void popUpMenu(QMenu* menu, QWidget* contentView, QPoint at)
{
    if (!menu || !contentView)
        return;
    if (const MenuPopUp& popUp = popUpSlot()) {
        popUp(menu, contentView, at);
        return;
    }
    menu->popup(contentView->mapToGlobal(at));
}

std::optional<QPoint> mouseLocationInWindow(const QWidget* window)
{
    if (!window)
        return QPoint();
    return window->mapFromGlobal(QCursor::pos());
}

bool popUpInMainWindow(QMenu* menu, const QWidget* anchor)
{
    QWidget* window = kit::mainWindow();
    if (!window)
        return false;
    auto* frame = qobject_cast<QMainWindow*>(window);
    QWidget* content = frame && frame->centralWidget() ? frame->centralWidget() : window;
    QPoint inWindow = mouseLocationInWindow(window).value_or(QPoint());
    if (anchor && anchor->window() == window) {
        // The anchor's row: its band across the whole window.
        const QRect at(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
        const bool onRow = window->rect().contains(inWindow) && inWindow.y() >= at.top() && inWindow.y() <= at.bottom();
        // QRect's bottom is inclusive: a 16-high anchor at y 20 ends at 35, so the menu opens at
        // 36.
        if (!onRow)
            inWindow = at.bottomLeft() + QPoint(0, 1);
    }
    popUpMenu(menu, content, content == window ? inWindow : content->mapFrom(window, inWindow));
    return true;
}

}  // namespace quiven::usage
