// The cloud cores send through QtNetwork on a thread of their own, whose event loop needs the
// Qt application object of the process; the test thread itself only waits.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
