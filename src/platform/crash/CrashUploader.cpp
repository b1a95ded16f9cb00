/*
 * Posts a batch of reports one after another on a single worker thread and deletes those the
 * server accepted. send() moves the batch into the thread's closure, and sendAll() turns each
 * asynchronous request into a blocking step with a local event loop. The one shared variable is
 * the thread pointer, which send(), isSending() and wait() use under the mutex. A finished thread
 * object stays in place until the next send() replaces it.
 */
#include "platform/crash/CrashUploader.h"

#include "platform/network/NetworkAccess.h"
#include "platform/network/Trust.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform::crash {
namespace {

namespace network = platform::network;

constexpr int kTransferTimeoutMs = 30000;

// Guards g_thread. The worker's own function does not take it, which lets wait() hold it while the
// worker finishes.
std::mutex g_mutex;
// Never destroyed: a program may end while a report is still on its way, and a QThread
// destroyed while it runs would abort the program at exit.
QThread* g_thread = nullptr;

void sendAll(const std::vector<CrashUploader::Item>& items, const CrashDsn& dsn, const CrashDiagnostics& diagnostics)
{
    const char* caFile = std::getenv("QUIVEN_CRASH_CA_FILE");
    // Built inside the worker so that the network object belongs to the thread whose event loop
    // serves it. An empty variable counts as unset.
    network::NetworkAccess access(network::tlsConfiguration(caFile && *caFile ? std::optional<std::string>(caFile)
                                                                             : std::nullopt));
    for (const CrashUploader::Item& item : items) {
        network::Outgoing outgoing{QNetworkRequest(QUrl(QString::fromStdString(dsn.endpoint))), "POST",
                                   QByteArray::fromStdString(item.body)};
        outgoing.request.setTransferTimeout(kTransferTimeoutMs);
        outgoing.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        outgoing.request.setRawHeader("X-Quiven-Crash-Key", QByteArray::fromStdString(dsn.key));
        // Status stays 0 when no HTTP response arrived, for instance after a refused connection,
        // so such a report fails the 2xx test below.
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
        QEventLoop loop;
        // Needed because quit() has no effect on a loop that is not running yet: if the callback
        // came during send(), exec() would wait for a second quit() that never comes. The callback
        // writes to these locals by reference, so this pass must not end before it has run.
        bool answered = false;
        // The key in the header stays with the reporter's own server: a redirect elsewhere is
        // the answer.
        access.send(std::move(outgoing), network::Redirects::sameOrigin, {nullptr, [&](QNetworkReply& reply) {
                        status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                        error = reply.error();
                        errorText = reply.errorString();
                        answered = true;
                        loop.quit();
                    }});
        if (!answered)
            loop.exec();
        const std::string name = std::filesystem::path(item.reportPath).filename().string();
        if (error == QNetworkReply::NoError && status >= 200 && status < 300) {
            std::error_code ec;
            std::filesystem::remove(item.reportPath, ec);
            diagnostics.write(DiagnosticLevel::info, "sent " + name);
        } else {
            diagnostics.write(DiagnosticLevel::warning, "could not send " + name + " (status " + std::to_string(status) +
                                                            "): " + errorText.toStdString() +
                                                            "; it stays for the next start");
        }
    }
}

}  // namespace

bool CrashUploader::send(std::vector<Item> items, CrashDsn dsn, CrashDiagnostics diagnostics)
{
    // Qt's event loops and networking need an application object, so the check comes before any
    // thread is made.
    if (!QCoreApplication::instance()) {
        diagnostics.write(DiagnosticLevel::warning, "no application object to send with; the reports stay local");
        return false;
    }
    std::lock_guard lock(g_mutex);
    if (g_thread && g_thread->isRunning())
        return false;
    // Reached only when the earlier thread has ended or there was none; deleting null does
    // nothing.
    delete g_thread;
    // The closure owns the items, the DSN and a copy of the diagnostics, because the caller may
    // have returned long before the last POST is done.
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
    // With no thread ever started there is nothing to wait for, which counts as success. The mutex
    // is held throughout, so send() and isSending() on other threads block until this returns.
    return !g_thread || g_thread->wait(static_cast<unsigned long>(timeout.count()));
}

}  // namespace platform::crash
