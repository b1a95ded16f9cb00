/*
 * Builds a dialog that can take the focus and is activated when shown, even when the caller's
 * flags refuse focus.
 */
#include "ui/kit/SheetWindow.h"

namespace quiven {

namespace {

Qt::WindowFlags focusable(Qt::WindowFlags flags) { return flags & ~Qt::WindowDoesNotAcceptFocus; }

}  // namespace

SheetWindow::SheetWindow(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, focusable(flags))
{
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

SheetWindow::SheetWindow(const QRect& contentRect, Qt::WindowFlags flags, QWidget* parent) : SheetWindow(parent, flags)
{
    // The rectangle leaves out the window's frame.
    setGeometry(contentRect);
}

}  // namespace quiven
