// Sends the pending events over HTTPS on a thread of its own, one POST each (the event's JSON,
// the key in the header "X-Quiven-Crash-Key"), and deletes a report once its POST was answered
// with a 2xx status; any other outcome leaves it for the next start. Certificates are checked
// against the system's authorities and, when $QUIVEN_CRASH_CA_FILE names a PEM file, its ones.
// A redirect is followed only within the server's origin, so the key never reaches another host.
#pragma once

#include "platform/crash/CrashDiagnostics.h"
#include "platform/crash/CrashDsn.h"

#include <chrono>
#include <string>
#include <vector>

namespace platform::crash {

class CrashUploader {
public:
    struct Item {
        std::string reportPath;
        std::string body;  // the event's JSON text
    };

    // Starts sending unless a previous run still sends (then these wait for the next start).
    // Needs a QCoreApplication; false when nothing was started.
    static bool send(std::vector<Item> items, CrashDsn dsn, CrashDiagnostics diagnostics);
    static bool isSending();
    // Waits up to the timeout for the sending to end; true when nothing is sending any more.
    static bool wait(std::chrono::milliseconds timeout);
};

}  // namespace platform::crash
