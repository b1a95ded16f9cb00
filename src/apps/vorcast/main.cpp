// The telemetry agent vorcast-service: the one delegate, the crash reporter with the agent's own
// DSN, the listener on the agent's service and the run loop. A stop asked for by SIGTERM or SIGINT
// ends with status 0; a start without its intervals with status 1.
// Launch options: "cloud" (the environment), "crashDSN", and, in a build with the test hooks
// (beside the Debug menu; never the release package), "holdSentRemovals" (a fault for tests).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include <nlohmann/json.hpp>

#include "apps/vorcast/VorcastServiceDelegate.h"
#include "platform/jsondepth/JsonDepth.h"
#include "foundation/crash/CrashReporterManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/session/CommandLine.h"
#include "platform/session/InstanceLock.h"
#include "platform/xpc/Xpc.h"
#include "telemetryevents/VorcastTasks.h"

namespace {

// The Info file beside the executable (a build's bin folder), else in the installed share folder
// (bin/../share/quiven); an unreadable one is an empty Info, whose missing intervals end the start.
nlohmann::json readInfo()
{
    std::error_code ec;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (const auto& file : {folder / "vorcast-service.info.json", folder.parent_path() / "share/quiven/vorcast-service.info.json"}) {
        if (!std::filesystem::is_regular_file(file, ec))
            continue;
        std::ifstream in(file);
        auto info = platform::jsondepth::parseJson(in);
        return info && info->is_object() ? std::move(*info) : nlohmann::json::object();
    }
    return nlohmann::json::object();
}

constexpr const char* kUsage =
    "Usage: vorcast-service [-KEY VALUE]...\n"
    "VorcastService, the telemetry agent of the quiven storage manager: it keeps the applications'\n"
    "telemetry events on disk and uploads them when the user allows it. quiven Utility registers\n"
    "it as a systemd user service; it runs once per session.\n"
    "\n"
    "Options:\n"
    "  -h, --help           print this help and exit\n"
    "  --version            print the name and version and exit\n"
    "  -cloud ENVIRONMENT   the cloud environment to upload to\n"
    "  -crashDSN DSN        where crash reports go\n"
    "  -KEY VALUE           any other preference KEY, set to VALUE for this run\n";

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered =
            platform::session::answerStandardOption(argc, argv, kUsage, std::string("VorcastService ") + QUIVEN_VORCAST_VERSION))
        return *answered;
    // The stop signals are taken by one thread of their own, which asks the run loop to end.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    platform::defaults::Defaults::installArguments(argc, argv);
    platform::bundle::installMain({.identifier = "com.quiven.VorcastService", .info = readInfo()});
    // One agent per session, as its service's socket has one listener: a second ends as a second
    // listener always has.
    auto lock = platform::session::InstanceLock::acquire("com.quiven.VorcastService");
    if (!lock && lock.error().failure == platform::session::InstanceLock::Failure::heldByAnother) {
        quiven::vorcastServiceLog().error("VorcastService: Cannot listen: another instance runs (" + lock.error().reason + ")");
        return 1;
    }
    if (!lock)
        quiven::vorcastServiceLog().error("VorcastService: Cannot make sure of one instance: " + lock.error().reason);
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();

    quiven::VorcastServiceDelegate::Options options;
#ifdef QUIVEN_TEST_HOOKS
    // A fault to inject for the crash tests: with the launch option "holdSentRemovals" the agent
    // keeps the files of the events the cloud has answered for, as a crash between the answer and
    // the removals would, and says so for each.
    if (platform::defaults::Defaults::standard().boolean("holdSentRemovals"))
        options.queue.mayRemoveSent = [](const std::string& eventID) {
            quiven::vorcastServiceLog().log("VorcastService: Holding back the removal of " + eventID + ".");
            return false;
        };
#endif
    const auto delegate = quiven::VorcastServiceDelegate::make(std::move(options));
    if (!delegate)
        return 1;
    // The agent's DSN is its own setting (its launch option "crashDSN" or $QUIVEN_CRASH_DSN in its
    // environment), apart from the applications'; by default its own public key at the
    // configured ingest endpoint.
    quiven::CrashReporterManager::start("40e9c7b2a16d4f58d3b0e97a2c64f1d5");
    std::string failure;
    const auto listener = platform::xpc::Listener::machService(quiven::VorcastTasks::machServiceName(), &failure);
    if (!listener) {
        quiven::vorcastServiceLog().error("VorcastService: Cannot listen: " + failure);
        return 1;
    }
    listener->setDelegate(delegate);
    listener->resume();

    std::thread([stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }).detach();
    app.exec();
    listener->invalidate();
    quiven::vorcastServiceLog().log("VorcastService: Shutting down.");
    // The queue's threads may still be busy: the process ends here without running destructors.
    std::_Exit(0);
}
