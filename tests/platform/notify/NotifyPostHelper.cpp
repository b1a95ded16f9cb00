// notify_post_helper NAME CNTLID: posts NAME with {"cntlid": CNTLID as uint16, "from": "helper"}
// and keeps its bus connection until its standard input closes, so that the receiver can ask the
// bus who sent it.
#include "platform/notify/Notify.h"

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: notify_post_helper NAME CNTLID\n");
        return 2;
    }
    const QVariantMap info{{QStringLiteral("cntlid"), QVariant::fromValue<ushort>(ushort(std::atoi(argv[2])))},
                           {QStringLiteral("from"), QStringLiteral("helper")}};
    auto posted = platform::notify::post(QString::fromLocal8Bit(argv[1]), info);
    if (!posted) {
        std::fprintf(stderr, "notify_post_helper: %s\n", platform::notify::code(posted.error()));
        return 1;
    }
    std::printf("posted\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
