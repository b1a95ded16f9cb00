// The label service's tests run under a Qt core application whose event loop is the main
// queue, as in the application: the widget-size reporter posts to it and the lookups are tasks.
#include "platform/dispatch/QtMainExecutor.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
