// The test thread becomes the program's main thread, with a Qt event loop behind the main queue,
// for the tests of the awaitable forms.
#pragma once

#include "platform/dispatch/QtMainExecutor.h"

#include <QCoreApplication>

inline void startMainThread()
{
    static QCoreApplication* app = [] {
        static int argc = 1;
        static char name[] = "driverclient-test";
        static char* argv[] = {name, nullptr};
        auto* created = new QCoreApplication(argc, argv);
        platform::dispatch::installQtMainExecutor();
        return created;
    }();
    (void)app;
}
