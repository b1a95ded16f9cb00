#include "platform/network/NetworkThread.h"

#include <QCoreApplication>
#include <QEvent>

#include <openssl/crypto.h>

#include "platform/security/CryptoExit.h"

namespace platform::network {

void NetworkThread::run()
{
    exec();
    // What the event loop left for deletion may still free TLS objects, which touch the
    // thread's state: deleted here, before that state goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OPENSSL_thread_stop();
}

}  // namespace platform::network
