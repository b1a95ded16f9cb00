/*
 * Sends HTTP requests and waits for each answer, so that a test reads from top to bottom.
 * Http::api() adds the JSON and token headers and hands over to Http::send(), which runs a local
 * event loop until the reply is finished and copies it into an HttpResult. A failed request is no
 * exception but a result with an error and, when no answer came, status 0. upgradeStatus() goes
 * round the network manager and writes its request on a socket.
 */
#include "Http.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QUrl>

// Gives the first match, whatever the case of its letters. A missing header and an empty one look
// the same.
std::string HttpResult::header(const char* name) const
{
    for (const auto& [k, v] : headers)
        if (QString::fromStdString(k).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

std::string HttpResult::errorClass() const
{
    // The checks come first because a const lookup of a missing key is undefined in
    // nlohmann::json.
    return json.is_object() && json.contains("error_class") && json["error_class"].is_string()
               ? json["error_class"].get<std::string>()
               : std::string();
}

HttpResult Http::send(const std::string& method, const std::string& url, const std::string& body, Headers headers,
                      int timeoutMs)
{
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (tls_)
        request.setSslConfiguration(*tls_);
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    for (const auto& [k, v] : headers)
        request.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    QByteArray data = QByteArray::fromStdString(body);
    // POST and PUT send a body even when it is empty; other methods with an empty one go out
    // without.
    QNetworkReply* reply = body.empty() && method != "POST" && method != "PUT"
                               ? nam_.sendCustomRequest(request, QByteArray::fromStdString(method))
                               : nam_.sendCustomRequest(request, QByteArray::fromStdString(method), data);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // For a reply that is already finished the signal has passed, and the loop would never end.
    if (!reply->isFinished())
        loop.exec();
    HttpResult r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString().toStdString();
    r.body = reply->isOpen() ? reply->readAll().toStdString() : std::string();
    // With exceptions off, text that is no JSON gives a discarded value.
    r.json = nlohmann::json::parse(r.body, nullptr, false);
    for (const auto& [k, v] : reply->rawHeaderPairs())
        r.headers.emplace_back(k.toStdString(), v.toStdString());
    reply->deleteLater();
    return r;
}

HttpResult Http::api(const std::string& method, const std::string& url, const std::string& token,
                     const nlohmann::json& body)
{
    Headers headers = {{"Content-Type", "application/json"}};
    if (!token.empty())
        headers.push_back({"Authorization", "Bearer " + token});
    return send(method, url, body.is_null() ? std::string() : body.dump(), headers);
}

std::string query(const std::vector<std::pair<std::string, std::string>>& items)
{
    std::string out;
    for (const auto& [k, v] : items) {
        if (!out.empty())
            out += '&';
        // Qt leaves "-._~" unencoded by default, so they are listed to be encoded too: "a-b c"
        // becomes "a%2Db%20c".
        out += QUrl::toPercentEncoding(QString::fromStdString(k), "", "-._~").toStdString() + "=" +
               QUrl::toPercentEncoding(QString::fromStdString(v), "", "-._~").toStdString();
    }
    return out;
}

int upgradeStatus(uint16_t port, const std::string& path, const std::string& token,
                  const std::optional<QSslConfiguration>& tls)
{
    QSslSocket s;
    if (tls) {
        s.setSslConfiguration(*tls);
        s.connectToHostEncrypted("127.0.0.1", port);
        if (!s.waitForEncrypted(5000))
            return 0;
    } else {
        s.connectToHost("127.0.0.1", port);
        if (!s.waitForConnected(5000))
            return 0;
    }
    std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!token.empty())
        head += "Authorization: Bearer " + token + "\r\n";
    // The added empty line ends the request head; without it the service would go on waiting for
    // headers.
    s.write(QByteArray::fromStdString(head + "\r\n"));
    QByteArray got;
    // Reads until the first line is complete, or until nothing more comes within five seconds or
    // the connection ends.
    while (!got.contains("\r\n") && s.waitForReadyRead(5000))
        got += s.readAll();
    const QList<QByteArray> words = got.split(' ');
    // "HTTP/1.1 101 ..." splits at the spaces into the version and then the status.
    return words.size() > 1 ? words[1].toInt() : 0;
}
