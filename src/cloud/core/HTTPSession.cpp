#include "cloud/core/HTTPSession.h"

#include "cloud/core/CloudNetwork.h"
#include "platform/files/Files.h"
#include "platform/network/NetworkThread.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <expected>
#include <mutex>
#include <system_error>
#include <utility>

namespace quiven {

struct HTTPSession::Network {
    platform::network::NetworkThread thread;
    QObject* context = nullptr;                 // lives on the thread; owns the manager
    platform::network::NetworkAccess* manager = nullptr;  // made on the first request, used on the thread only
    std::filesystem::path downloads;            // made on the first download, on the thread

    platform::network::NetworkAccess& access();
    std::expected<std::filesystem::path, std::string> downloadFolder();

    void start();
    // Hands the work to the thread, unless the network has stopped; whether it was handed over.
    template <class Work>
    bool post(Work&& work)
    {
        std::lock_guard lock(gate_);
        if (!open_)
            return false;
        QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
        return true;
    }
    // Deletes the network objects on the thread, which ends every exchange still open (its
    // handler then never runs), and ends the thread. Once: a second caller waits for the first.
    void stop();

private:
    std::mutex stopping_;  // held for the whole of a stop
    std::mutex gate_;      // guards open_
    bool open_ = false;
};

void HTTPSession::Network::start()
{
    thread.start();
    std::lock_guard lock(gate_);
    open_ = true;
}

void HTTPSession::Network::stop()
{
    std::lock_guard hold(stopping_);
    {
        std::lock_guard lock(gate_);
        if (!open_)
            return;
        open_ = false;
    }
    // Everything posted before the gate closed runs first, then this.
    QMetaObject::invokeMethod(
        context,
        [this] {
            delete context;
            context = nullptr;
            manager = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

namespace {

// Finished tasks, from their handler's start until their session is let go, and sessions whose
// last reference went on their own network thread, which hand the network's stop to a pool
// thread (the thread cannot stop itself). The end of the application object waits for both: a
// session torn down while the process exits would delete its network objects after Qt's own
// global state is gone.
class PendingReleases {
public:
    void add()
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void done()
    {
        std::lock_guard lock(mutex_);
        if (--count_ == 0)
            idle_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        idle_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int count_ = 0;
};

PendingReleases& pendingReleases()
{
    static auto* releases = new PendingReleases;  // outlives every pool thread
    return *releases;
}

// Every session whose network may still run, for the end of the application object: QtNetwork's
// global state (its TLS back end among it) goes with that object, so no network thread may run
// past it. A session made after the end gets no thread, and its requests fail at once. A process
// has one application object.
class LiveSessions {
public:
    void add(const std::shared_ptr<HTTPSession>& session, const std::shared_ptr<HTTPSession::Network>& network)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const Entry& e) { return e.network.expired(); });
        if (ended_)
            return;
        // Started under the lock, so that the end never meets a network it cannot stop.
        network->start();
        entries_.push_back({session, network});
    }
    void end()
    {
        // The session is held too: an exchange that ends with its network may hold the last
        // reference, which would otherwise go on the network thread, which cannot stop itself.
        // A session already going has no exchange left; its own stop is waited for.
        std::vector<std::pair<std::shared_ptr<HTTPSession>, std::shared_ptr<HTTPSession::Network>>> live;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            for (const Entry& e : entries_)
                if (auto network = e.network.lock())
                    live.emplace_back(e.session.lock(), std::move(network));
            entries_.clear();
        }
        for (auto& [session, network] : live)
            network->stop();
    }

private:
    struct Entry {
        std::weak_ptr<HTTPSession> session;
        std::weak_ptr<HTTPSession::Network> network;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    bool ended_ = false;
};

LiveSessions& liveSessions()
{
    static auto* sessions = new LiveSessions;  // used until the process ends
    return *sessions;
}

void endOfApplication()
{
    pendingReleases().wait();
    liveSessions().end();
}

TransportError endedError() { return TransportError{"The application is ending."}; }

// One running task: what keeps the session alive and what is called when the exchange ends.
// When the session's queue is idle, the network thread takes it and runs the handler itself
// (still on the queue, one at a time): a thread wake less on every request. The session is let
// go right after the handler, on the same thread; when that was its last reference on the network
// thread, the session's end hands the network's stop to a pool thread (~HTTPSession).
template <class Handler>
struct Task {
    std::shared_ptr<HTTPSession> session;
    Handler handler;

    template <class... Args>
    void finish(Args... args)
    {
        auto s = std::move(session);
        auto h = std::exchange(handler, nullptr);
        const platform::dispatch::Queue queue = s->queue();
        // Counted before the handler runs and until the session is let go, so that whoever the
        // handler tells cannot end the process between the two (a last reference going here
        // counts its own hand-over before this one is done).
        pendingReleases().add();
        queue.asyncOrRunHere(
            [s = std::move(s), h = std::move(h), ... args = std::move(args)]() mutable {
                h(std::move(args)...);
                h = nullptr;
                s.reset();
                pendingReleases().done();
            },
            {});
    }
};

// A download's file, written as the body arrives.
struct DownloadFile {
    std::filesystem::path path;
    int fd = -1;
    std::optional<std::string> writeError;

    void write(const QByteArray& bytes)
    {
        if (writeError)
            return;
        if (const int error = platform::files::writeAll(fd, bytes.constData(), size_t(bytes.size())))
            writeError = std::string("could not write the downloaded file: ") + std::strerror(error);
    }
    void close()
    {
        if (fd >= 0 && ::close(fd) != 0 && !writeError)
            writeError = std::string("could not write the downloaded file: ") + std::strerror(errno);
        fd = -1;
    }
};

// A control byte: CR, LF and NUL, which end a header's line or the text, and every other one,
// which a server may read as either or drop (a tab too, which a reader trims from the ends).
bool isControlByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// A header field that would end its line early, or break the request's head, is never sent: a
// token or value from outside could otherwise add fields of its own.
std::optional<TransportError> refusedHeader(const HTTPRequest& request)
{
    for (const auto& [field, value] : request.headers) {
        if (field.empty() || field.find_first_of(std::string_view(":\r\n\t \0", 6)) != std::string::npos)
            return TransportError{"a header field name holds a character a request cannot carry"};
        if (std::ranges::any_of(value, isControlByte))
            return TransportError{"the header field \"" + field + "\" holds a control character"};
    }
    return std::nullopt;
}

platform::network::Outgoing outgoingOf(const HTTPRequest& request, std::chrono::milliseconds timeout,
                                       platform::network::Bounds bounds)
{
    platform::network::Outgoing out{QNetworkRequest(QUrl::fromEncoded(QByteArray::fromStdString(request.url))),
                                    QByteArray::fromStdString(request.method), std::nullopt, bounds};
    out.request.setTransferTimeout(int(std::max<std::chrono::milliseconds::rep>(1, timeout.count())));
    for (const auto& [field, value] : request.headers)
        out.request.setRawHeader(QByteArray::fromStdString(field), QByteArray::fromStdString(value));
    if (request.body)
        out.body = QByteArray::fromStdString(*request.body);
    else if (const auto& shared = request.sharedBody; shared && shared->bytes &&
                                                      shared->offset + shared->length <= shared->bytes->size())
        // Read where it lies: the exchange's handler keeps the bytes alive until the reply ends.
        out.body = QByteArray::fromRawData(shared->bytes->data() + shared->offset, qsizetype(shared->length));
    return out;
}

platform::network::Redirects redirectsOf(const HTTPRequest& request)
{
    return request.followRedirects ? platform::network::Redirects::sameOrigin : platform::network::Redirects::none;
}

std::optional<HTTPResponse> responseOf(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    HTTPResponse response;
    response.statusCode = status.toInt();
    response.url = reply->url().toEncoded().toStdString();
    for (const auto& [field, value] : reply->rawHeaderPairs())
        response.headers.emplace_back(field.toStdString(), value.toStdString());
    if (reply->hasRawHeader("Content-Type"))
        response.readContentType(reply->rawHeader("Content-Type").toStdString());
    return response;
}

std::string sizeText(int64_t bytes)
{
    if (bytes % (int64_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string secondsText(std::chrono::milliseconds time)
{
    if (time.count() % 1000 == 0)
        return std::to_string(time.count() / 1000) + " s";
    return std::to_string(time.count()) + " ms";
}

// Qt reports an HTTP error status as an error of the reply too (404 as ContentNotFoundError,
// 500 as InternalServerError); those are replies. The exchange itself failed when no status
// came, or when the connection, the proxy or the protocol broke down after it came, or when the
// answer passed one of its bounds.
std::optional<TransportError> transportErrorOf(QNetworkReply* reply, const platform::network::Bounds& bounds,
                                               std::string_view what = "reply")
{
    if (auto passed = platform::network::passedBound(*reply)) {
        if (*passed == platform::network::Bound::bodyBytes)
            return TransportError{"The " + std::string(what) + " is larger than " + sizeText(bounds.bodyBytes) + "."};
        return TransportError{"The request took longer than " + secondsText(bounds.whole) + "."};
    }
    const auto code = reply->error();
    if (code == QNetworkReply::NoError)
        return std::nullopt;
    const bool replied = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (replied && code >= QNetworkReply::ContentAccessDenied && code != QNetworkReply::ProtocolUnknownError &&
        code != QNetworkReply::ProtocolFailure)
        return std::nullopt;
    // The session never cancels a request itself: a cancelled one ran out of time.
    if (code == QNetworkReply::OperationCanceledError)
        return TransportError{"The request timed out."};
    return TransportError{reply->errorString().toStdString()};
}

}  // namespace

// The manager, made when a request first needs it: making it sets up TLS (the TLS library, its
// configuration and the trusted certificates), which a session that never sends should not pay for.
platform::network::NetworkAccess& HTTPSession::Network::access()
{
    if (!manager) {
        manager = makeCloudNetworkAccess().release();
        manager->setParent(context);
    }
    return *manager;
}

std::expected<std::filesystem::path, std::string> HTTPSession::Network::downloadFolder()
{
    if (!downloads.empty())
        return downloads;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return std::unexpected("no temporary folder for downloads: " + ec.message());
    auto folder = platform::files::makePrivateFolder(base, "quiven-cloud-");
    if (!folder)
        return std::unexpected("could not create a folder for downloads: " + std::string(std::strerror(folder.error())));
    downloads = *folder;
    return downloads;
}

std::shared_ptr<HTTPSession> HTTPSession::make(std::chrono::milliseconds timeoutInterval, ReplyLimits limits)
{
    if (!QCoreApplication::instance()) {
        std::fprintf(stderr, "HTTPSession: the process has no Qt application object (QCoreApplication)\n");
        std::fflush(stderr);
        std::abort();
    }
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(endOfApplication); });
    auto session = std::shared_ptr<HTTPSession>(new HTTPSession(timeoutInterval, limits));
    liveSessions().add(session, session->network_);
    return session;
}

void HTTPSession::endAll() { endOfApplication(); }

HTTPSession::HTTPSession(std::chrono::milliseconds timeoutInterval, ReplyLimits limits)
    : queue_("com.quiven.CloudAPI.session"), timeoutInterval_(timeoutInterval), limits_(limits),
      network_(std::make_shared<Network>())
{
    Network* n = network_.get();
    n->thread.setObjectName("com.quiven.CloudAPI.network");
    n->context = new QObject;
    n->context->moveToThread(&n->thread);
}

HTTPSession::~HTTPSession()
{
    auto retire = [](const std::shared_ptr<Network>& n) {
        n->stop();
        // Null once stopped; a network never started (the application had ended) still has it.
        delete n->context;
        n->context = nullptr;
        if (!n->downloads.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(n->downloads, ec);
        }
    };
    if (QThread::currentThread() != &network_->thread) {
        retire(network_);
        return;
    }
    // The last reference went with a handler the network thread ran: the thread runs on until
    // the stop, which waits for it, comes from a pool thread.
    pendingReleases().add();
    platform::dispatch::Queue::global().async([retire, network = network_] {
        retire(network);
        pendingReleases().done();
    });
}

void HTTPSession::dataTask(HTTPRequest request, DataHandler handler)
{
    auto task = std::make_shared<Task<DataHandler>>(shared_from_this(), std::move(handler));
    Network* n = network_.get();
    const platform::network::Bounds bounds{limits_.replyBytes, limits_.wholeRequest};
    const bool posted = n->post([n, task, request = std::move(request), timeout = timeoutInterval_, bounds] {
        if (auto refused = refusedHeader(request)) {
            task->finish(std::optional<std::string>(), std::optional<HTTPResponse>(), std::move(refused));
            return;
        }
        n->access().send(outgoingOf(request, timeout, bounds), redirectsOf(request),
                         {nullptr, [task, keep = request.sharedBody, bounds](QNetworkReply& reply) {
                              (void)keep;
                              auto error = transportErrorOf(&reply, bounds);
                              auto response = responseOf(&reply);
                              std::optional<std::string> data;
                              if (!error)
                                  data = reply.readAll().toStdString();
                              task->finish(std::move(data), std::move(response), std::move(error));
                          }});
    });
    if (!posted)
        task->finish(std::optional<std::string>(), std::optional<HTTPResponse>(), std::optional(endedError()));
}

void HTTPSession::downloadTask(HTTPRequest request, DownloadHandler handler)
{
    auto task = std::make_shared<Task<DownloadHandler>>(shared_from_this(), std::move(handler));
    Network* n = network_.get();
    const platform::network::Bounds bounds{limits_.downloadBytes, limits_.wholeDownload};
    const bool posted = n->post([n, task, request = std::move(request), timeout = timeoutInterval_, bounds] {
        using Path = std::optional<std::filesystem::path>;
        if (auto refused = refusedHeader(request)) {
            task->finish(Path(), std::optional<HTTPResponse>(), std::move(refused));
            return;
        }
        auto folder = n->downloadFolder();
        if (!folder) {
            task->finish(Path(), std::optional<HTTPResponse>(), std::optional(TransportError{folder.error()}));
            return;
        }
        auto file = std::make_shared<DownloadFile>();
        std::string pattern = (*folder / "download-XXXXXX").string();
        file->fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
        if (file->fd < 0) {
            task->finish(Path(), std::optional<HTTPResponse>(),
                         std::optional(TransportError{"could not create the download file: " +
                                                        std::string(std::strerror(errno))}));
            return;
        }
        file->path = pattern;
        // The file goes once the handler is done with it, whatever the handler was given.
        task->handler = [handler = std::move(task->handler), path = file->path](Path location, std::optional<HTTPResponse> response,
                                                                               std::optional<TransportError> error) {
            handler(std::move(location), std::move(response), std::move(error));
            std::error_code ec;
            std::filesystem::remove(path, ec);
        };
        auto finished = [task, file](std::optional<HTTPResponse> response, std::optional<TransportError> error) {
            file->close();
            if (file->writeError)
                error = TransportError{*file->writeError};
            task->finish(error ? Path() : Path(file->path), std::move(response), std::move(error));
        };
        n->access().send(outgoingOf(request, timeout, bounds), redirectsOf(request),
                         {[file](QNetworkReply& reply) {
                              file->write(reply.readAll());
                              if (file->writeError)
                                  reply.abort();
                          },
                          [file, finished = std::move(finished), bounds](QNetworkReply& reply) {
                              auto error = transportErrorOf(&reply, bounds, "download");
                              if (!file->writeError && !error)
                                  file->write(reply.readAll());
                              finished(responseOf(&reply), std::move(error));
                          }});
    });
    if (!posted)
        task->finish(std::optional<std::filesystem::path>(), std::optional<HTTPResponse>(), std::optional(endedError()));
}

}  // namespace quiven
