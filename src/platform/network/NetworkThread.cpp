#include "platform/network/NetworkThread.h"

#include <QCoreApplication>
#include <QEvent>

#include <openssl/crypto.h>

namespace platform::network {

namespace {

// Threads that outlive main (the dispatch pool's, a service's that is never destroyed) may still
// use the TLS library while the process exits. The library's own exit clean-up would free its
// state under them and lose the per-thread state of every thread still running; the state stays
// instead, as the other statics such threads reach do. Set at program start, before main.
[[maybe_unused]] const bool kNoExitCleanup = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

void NetworkThread::run()
{
    exec();
    // What the event loop left for deletion may still free TLS objects, which touch the
    // thread's state: deleted here, before that state goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OPENSSL_thread_stop();
}

}  // namespace platform::network
