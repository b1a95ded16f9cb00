// How a program of the suite names itself to the desktop: the display name its windows are
// titled with, the desktop entry its windows belong to (a task bar shows them under that entry's
// name and icon) and the product icon on every window.
#pragma once

#include <QtCore/QString>

namespace quiven::kit {

// Call once the QApplication exists.
void setApplicationIdentity(const QString& displayName, const QString& desktopFileName);

}  // namespace quiven::kit
