// The layout check of a picture's widget in a test: one failure for each shown widget that lies
// outside its window or its parent, or whose text is wider than its space, named by its path.
#pragma once

#include "ui/kit/LayoutCheck.h"

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <string>

namespace quiven::test {

inline void checkLayout(const QWidget& widget, const std::string& name)
{
    for (const QString& fault : kit::layoutFaults(widget))
        ADD_FAILURE() << name << ": " << fault.toStdString();
}

// The same for every shown window of the application (a window with its sheet, say).
inline void checkShownWindows(const std::string& name)
{
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            checkLayout(*window, name);
}

}  // namespace quiven::test
