// The main of the test programs that need the process's Qt application object: QtNetwork (the
// cloud cores on their own threads, the tests' bare QNetworkAccessManager) runs its event loops
// under it, while the test thread itself only waits.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
