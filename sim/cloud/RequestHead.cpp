/*
 * Parses a request head out of a growing buffer. While the blank line that ends the head has not
 * arrived, the result is Incomplete and the caller tries again with more bytes, until the buffer
 * reaches kMaxSize. The output may be partly filled when a header line turns out malformed, so it
 * counts only with Complete.
 */
#include "sim/cloud/RequestHead.h"

#include <QList>

namespace sim::cloud {

RequestHead::Status RequestHead::parse(const QByteArray& bytes, RequestHead& out)
{
    int end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return bytes.size() >= kMaxSize ? Status::TooLarge : Status::Incomplete;
    // Splitting at the line feed leaves a carriage return on each line, which the trimmed() calls
    // take off.
    QList<QByteArray> lines = bytes.left(end).split('\n');
    QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return Status::Malformed;
    out = RequestHead{};
    out.request.method = requestLine[0].toStdString();
    out.request.setTarget(requestLine[1].toStdString());
    bool upgradeHeader = false, connectionUpgrade = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        int colon = lines[i].indexOf(':');
        // Refuses a line without a colon as well as one with an empty name.
        if (colon <= 0)
            return Status::Malformed;
        QByteArray name = lines[i].left(colon).trimmed().toLower();
        QByteArray value = lines[i].mid(colon + 1).trimmed();
        out.request.headers.emplace_back(name.toStdString(), value.toStdString());
        if (name == "content-length") {
            bool ok = false;
            qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0)
                return Status::Malformed;
            out.contentLength = n;
        } else if (name == "upgrade") {
            upgradeHeader = value.toLower() == "websocket";
        } else if (name == "connection") {
            // Connection can list several options, such as "keep-alive, Upgrade", so the word is
            // searched for.
            connectionUpgrade = value.toLower().contains("upgrade");
        }
    }
    out.upgradeWebSocket = upgradeHeader && connectionUpgrade && out.request.method == "GET";
    return Status::Complete;
}

}  // namespace sim::cloud
