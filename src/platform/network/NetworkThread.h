// A thread for network objects: it runs its event loop, then frees what the TLS library keeps for
// the thread (its random generators, its error queue). The library frees that from a thread-local
// destructor otherwise, which runs after QThread::wait() has already returned; a program that ends
// right after waiting reaches the library's own exit clean-up first, and the thread's part is
// then never freed.
#pragma once

#include <QThread>

namespace platform::network {

class NetworkThread final : public QThread {
protected:
    void run() override;
};

}  // namespace platform::network
