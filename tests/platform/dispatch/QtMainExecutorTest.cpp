#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/QtMainExecutor.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace platform::dispatch;

// Blocks posted before and after installing, from the main thread and from a pool queue, all run
// on the application's thread, in the order they were posted, inside its event loop.
TEST(QtMainExecutor, MainQueueBlocksRunInTheEventLoopInOrder)
{
    int argc = 1;
    char name[] = "qt_main_executor_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    std::vector<int> order;
    std::vector<bool> onAppThread;
    auto record = [&](int n) {
        order.push_back(n);
        onAppThread.push_back(QThread::currentThread() == app.thread());
    };
    Queue::main().async([&] { record(1); });
    installQtMainExecutor();
    Queue::main().async([&] { record(2); });
    Queue worker("qt-main-executor.worker");
    worker.sync([&] {
        Queue::main().async([&] { record(3); });
        Queue::main().async([&] {
            record(4);
            QCoreApplication::quit();
        });
    });
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(app.exec(), 0);

    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(onAppThread, (std::vector<bool>(4, true)));
}
