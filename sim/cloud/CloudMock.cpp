/*
 * Runs the service on its own thread and carries calls over to it. The anchor object lives on that
 * thread, and blocking queued calls to it create, use and delete the service there, while the
 * caller waits. Waiting for a stop is separate: it uses a mutex and a condition variable, and a
 * stop request merely sets a flag, leaving the teardown to the destructor.
 */
#include "sim/cloud/CloudMock.h"

#include "sim/cloud/Service.h"

#include "platform/network/NetworkThread.h"

#include <QObject>
#include <QThread>

namespace sim::cloud {

std::expected<std::unique_ptr<CloudMock>, std::string> CloudMock::start(ServiceOptions options)
{
    std::unique_ptr<CloudMock> m(new CloudMock());
    // The service's TLS listeners leave the TLS library's state on this thread; a network thread
    // frees it before the thread ends, so ending the service right before the process exits
    // leaks nothing.
    m->thread_ = std::make_unique<platform::network::NetworkThread>();
    m->thread_->setObjectName("quiven-cloud-mock");
    m->anchor_ = new QObject();
    m->anchor_->moveToThread(m->thread_.get());
    m->thread_->start();
    std::string error;
    QMetaObject::invokeMethod(
        m->anchor_,
        [&] {
            // Exceptions are turned into error text here, because they must not escape into the
            // thread's event loop.
            try {
                m->service_ = new Service(std::move(options));
                if (auto r = m->service_->start(); !r)
                    error = r.error();
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (!error.empty()) {
                // A service that failed to start is deleted on the thread it was made on.
                // Returning the error then destroys m, whose destructor ends the thread.
                delete m->service_;
                m->service_ = nullptr;
                return;
            }
            // The raw pointer stays valid because the destructor deletes the service before the
            // object itself goes.
            m->service_->setStopHandler([raw = m.get()] { raw->requestStop(); });
            m->ports_ = {m->service_->listener(Listener::SignIn).port(), m->service_->listener(Listener::Api).port(),
                         m->service_->listener(Listener::Storage).port()};
            m->authBase_ = m->service_->base(Listener::SignIn);
            m->apiBase_ = m->service_->base(Listener::Api);
            m->storageBase_ = m->service_->base(Listener::Storage);
        },
        Qt::BlockingQueuedConnection);
    if (!error.empty())
        return std::unexpected(error);
    return m;
}

CloudMock::~CloudMock()
{
    if (thread_ && thread_->isRunning()) {
        // The service and the anchor must be deleted on their own thread while its event loop
        // still runs, so quit() comes after this call.
        QMetaObject::invokeMethod(
            anchor_,
            [this] {
                delete service_;
                service_ = nullptr;
                delete anchor_;
                anchor_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
    }
}

void CloudMock::run(const std::function<void(Service&)>& fn)
{
    auto call = [&] {
        if (service_)
            fn(*service_);
    };
    // A blocking queued call from the service's own thread would wait for itself forever, so fn is
    // called directly there.
    if (QThread::currentThread() == thread_.get())
        call();
    else
        QMetaObject::invokeMethod(anchor_, call, Qt::BlockingQueuedConnection);
}

nlohmann::json CloudMock::control(const nlohmann::json& request)
{
    // This reply stands when run() finds no service and skips the function.
    nlohmann::json reply = {{"error", "the service is not running"}};
    run([&](Service& s) { reply = s.control(request); });
    return reply;
}

void CloudMock::waitForStop()
{
    std::unique_lock l(m_);
    // The predicate covers a stop requested before the wait began as well as spurious wake-ups.
    cv_.wait(l, [this] { return stop_; });
}

void CloudMock::requestStop()
{
    std::lock_guard l(m_);
    stop_ = true;
    cv_.notify_all();
}

}  // namespace sim::cloud
