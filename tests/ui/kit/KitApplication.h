// The one application object of the kit's tests, offscreen, with the kit's style and palette.
#pragma once

#include "platform/dispatch/QtMainExecutor.h"
#include "support/PainterWarnings.h"
#include "support/ProcessEventsUntil.h"
#include "ui/kit/DarkPalette.h"

#include <QtCore/QDeadlineTimer>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace quiven::test {

inline QApplication& kitApplication()
{
    static int argc = 1;
    static char name[] = "ui_kit_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        failOnPainterWarnings();
        platform::dispatch::installQtMainExecutor();
        kit::applyDarkPalette();
        return a;
    }();
    return *app;
}

class KitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kitApplication(); }
};

}  // namespace quiven::test
