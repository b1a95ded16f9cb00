// The test thread becomes the program's main thread, with a Qt event loop behind the main queue,
// for the tests of the awaitable forms.
#pragma once

#include "platform/dispatch/QtMainExecutor.h"
#include "support/NetworkEnd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

inline void startMainThread()
{
    static QCoreApplication* app = [] {
        static int argc = 1;
        static char name[] = "driverclient-test";
        static char* argv[] = {name, nullptr};
        auto* created = new QCoreApplication(argc, argv);
        quiven::test::endNetworkAfterTheTests();
        platform::dispatch::installQtMainExecutor();
        return created;
    }();
    (void)app;
}

// Runs the main thread's events until the condition holds, for at most ten seconds; whether it came
// to hold. Each round waits for events rather than for a fixed time.
inline bool mainThreadUntil(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Wakes the loop now and then for a condition that another thread makes true.
    QTimer wake;
    wake.start(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
