// How a custom window looks and behaves; read only when the window is made.
#pragma once

#include <QtCore/QFlags>
#include <QtCore/QSizeF>

namespace quiven {

enum class WindowStyle : unsigned {
    borderless = 0,
    titled = 1,
    closable = 2,
    miniaturizable = 4,
    resizable = 8,
};
Q_DECLARE_FLAGS(WindowStyleMask, WindowStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(WindowStyleMask)

struct CustomWindowOptions {
    QSizeF size{400, 200};  // the content's size at creation, in points
    WindowStyleMask styleMask = WindowStyle::titled | WindowStyle::closable | WindowStyle::miniaturizable;
    int level = 0;  // above 0: kept above the normal windows
    bool centerOnScreen = true;
    bool isCloseButtonEnabled = false;  // false: the user cannot close it, its owner can
    bool isReleasedWhenClosed = false;  // true: deleted once closed
    bool isMovableByBackground = false;
    bool hidesTitleBar = false;  // no title text shown
};

}  // namespace quiven
