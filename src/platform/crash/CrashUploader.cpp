#include "platform/crash/CrashUploader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace platform::crash {
namespace {

constexpr int kTransferTimeoutMs = 30000;

std::mutex g_mutex;
// Never destroyed: a program may end while a report is still on its way, and a QThread
// destroyed while it runs would abort the program at exit.
QThread* g_thread = nullptr;

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (const char* caFile = std::getenv("QUIVEN_CRASH_CA_FILE"); caFile && *caFile) {
        auto certificates = tls.caCertificates();
        certificates += QSslCertificate::fromPath(QString::fromLocal8Bit(caFile));
        tls.setCaCertificates(certificates);
    }
    return tls;
}

void sendAll(const std::vector<CrashUploader::Item>& items, const CrashDsn& dsn, const CrashDiagnostics& diagnostics)
{
    QNetworkAccessManager network;
    const QSslConfiguration tls = tlsConfiguration();
    for (const CrashUploader::Item& item : items) {
        QNetworkRequest request(QUrl(QString::fromStdString(dsn.endpoint)));
        request.setSslConfiguration(tls);
        request.setTransferTimeout(kTransferTimeoutMs);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("X-Quiven-Crash-Key", QByteArray::fromStdString(dsn.key));
        QNetworkReply* reply = network.post(request, QByteArray::fromStdString(item.body));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const std::string name = std::filesystem::path(item.reportPath).filename().string();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            std::error_code ec;
            std::filesystem::remove(item.reportPath, ec);
            diagnostics.write(DiagnosticLevel::info, "sent " + name);
        } else {
            diagnostics.write(DiagnosticLevel::warning, "could not send " + name + " (status " + std::to_string(status) +
                                                            "): " + reply->errorString().toStdString() +
                                                            "; it stays for the next start");
        }
        reply->deleteLater();
    }
}

}  // namespace

bool CrashUploader::send(std::vector<Item> items, CrashDsn dsn, CrashDiagnostics diagnostics)
{
    if (!QCoreApplication::instance()) {
        diagnostics.write(DiagnosticLevel::warning, "no application object to send with; the reports stay local");
        return false;
    }
    std::lock_guard lock(g_mutex);
    if (g_thread && g_thread->isRunning())
        return false;
    delete g_thread;
    g_thread = QThread::create([items = std::move(items), dsn = std::move(dsn), diagnostics] {
        sendAll(items, dsn, diagnostics);
    });
    g_thread->start();
    return true;
}

bool CrashUploader::isSending()
{
    std::lock_guard lock(g_mutex);
    return g_thread && g_thread->isRunning();
}

bool CrashUploader::wait(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(g_mutex);
    return !g_thread || g_thread->wait(static_cast<unsigned long>(timeout.count()));
}

}  // namespace platform::crash
