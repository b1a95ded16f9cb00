// The programs a benchmark starts as children (a daemon, the program measured, a baseline):
// the first line one prints, and its end.
#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>

#include <string>

namespace bench {

// The first line the program prints, once it has printed it; empty when it ends first.
inline std::string firstLine(QProcess& process)
{
    QDeadlineTimer deadline(60000);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(200);
    return process.readLine().trimmed().toStdString();
}

// SIGTERM, and SIGKILL when it has not ended within 30 s.
inline void end(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(5000);
}

}  // namespace bench
