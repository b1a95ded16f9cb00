// The window class of sheets and of the windows that scenes build as one: it can always become
// the key (active) window, whatever flags it is made with (a window that refuses focus is made
// to take it), and it never holds up the application's termination while it runs modally.
// Main thread only.
#pragma once

#include <QtWidgets/QDialog>

namespace quiven {

class SheetWindow : public QDialog {
public:
    explicit SheetWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // A window of that content size at that place.
    SheetWindow(const QRect& contentRect, Qt::WindowFlags flags, QWidget* parent = nullptr);

    bool canBecomeKey() const { return true; }
    // Quitting is never refused because this window runs modally.
    bool preventsApplicationTerminationWhenModal() const { return false; }
};

}  // namespace quiven
