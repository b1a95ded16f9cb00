// A session bus of this test process alone: ctest runs many test processes under one
// dbus-run-session, and a distributed notification one of them posts reaches every other's
// observers. Started before the process first connects to the session bus, it takes the place
// of the shared one for this process (DBUS_SESSION_BUS_ADDRESS) and is ended with the process.
// Without dbus-daemon the shared bus stays in use.
#pragma once

#include "support/ParentDeath.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quiven::test {

class PrivateSessionBus {
public:
    // Whether this process now has a bus of its own.
    static bool start()
    {
        static PrivateSessionBus bus;
        return bus.pid_ > 0;
    }

private:
    PrivateSessionBus()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            dieWithParent(parent);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return;
        }
        // The daemon prints its address once it listens.
        std::string address;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
        if (address.empty()) {
            stop();
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateSessionBus() { stop(); }
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

}  // namespace quiven::test
