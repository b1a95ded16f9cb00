#include "driverclient/creation/ContainerCreation.h"

#include "deviceapi/DriverError.h"
#include "deviceapi/UserInterface.h"
#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "foundation/host/AppLog.h"
#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include <utility>

namespace quiven {

namespace {

using platform::dispatch::Queue;
using Step = ContainerCreationFailure::Step;

constexpr const char* kOperation = "createContainer(fguid:container:)";

std::unexpected<ContainerCreationFailure> failed(Step step, LocalizedError error)
{
    return std::unexpected(ContainerCreationFailure{step, std::move(error)});
}

// Posts the backup of the new container's keys to the main queue, which the main window's
// backup needs; done runs on the main queue once the main window has answered, or at once
// without one.
void backUpKeys(const std::weak_ptr<DriverClient>& client, const ContainerCreation& creation, const std::string& nguid,
                std::function<void()> done)
{
    Queue::main().async([client, fguid = creation.fguid,
                         which = creation.backUpEveryContainer ? std::nullopt : std::optional<std::string>(nguid),
                         pwd = creation.container.pwd, isDevice = creation.container.opensWithDevicePassword(),
                         logName = creation.logName, done = std::move(done)] {
        const std::shared_ptr<DriverClient> driver = client.lock();
        std::shared_ptr<UserInterface> ui = driver ? driver->uiDelegate() : nullptr;
        if (!ui) {
            // Without the main window there is nowhere to keep the key; the container stands.
            if (logName)
                Logger::shared().logError(*logName + ": no user interface to back up the container key",
                                          LogCategory::general);
            done();
            return;
        }
        ui->backupContainerKeys(fguid, which, pwd, isDevice, [client, done] {
            if (auto driver = client.lock())
                driver->notificationQueue().async([done] { Queue::main().async(done); });
            else
                Queue::main().async(done);
        });
    });
}

// Formats the new disk; a failure is logged with its reason when the creation logs.
void format(DriverClient& client, const ContainerCreation& creation, const std::string& bsdName, ErrorCompletion done)
{
    client.formatContainerOnDevice(creation.fguid, creation.container.name, bsdName, creation.container.type,
                                   [logs = creation.logName.has_value(),
                                    done = std::move(done)](std::optional<LocalizedError> error) {
                                       if (error && logs)
                                           appLog().log("format container failed: " + error->localizedDescription() +
                                                        "\n");
                                       done(std::move(error));
                                   });
}

// The backup and the format side by side; the format's error once both have ended.
struct SideBySide {
    int pending = 2;
    std::optional<LocalizedError> formatError;
    ErrorCompletion done;

    // Main queue only.
    void leave()
    {
        if (--pending == 0)
            done(std::move(formatError));
    }
};

}  // namespace

QCoro::Task<std::expected<std::string, ContainerCreationFailure>> createContainer(std::shared_ptr<DriverClient> client,
                                                                                  ContainerCreation creation)
{
    auto made = co_await client->createContainerOnDevice(creation.fguid, creation.container);
    if (!made)
        co_return failed(Step::create, made.error());
    const std::optional<std::string> nguid = *made ? client->getContainerGUID(**made) : std::nullopt;
    if (!nguid)
        co_return failed(Step::disk, DriverError::containerDNE);
    const std::string bsdName = **made;
    if (creation.created)
        creation.created(*nguid);

    const std::weak_ptr<DriverClient> weak = client;
    // The awaiters are built before the awaits, not inside them: g++ 12 destroys a lambda made
    // within an await expression twice.
    std::expected<void, LocalizedError> formatted;
    if (creation.backup == ContainerCreation::Backup::besideFormat) {
        CompletionAwaiter<void> both(kOperation, [&](ErrorCompletion done) {
            auto state = std::make_shared<SideBySide>();
            state->done = std::move(done);
            backUpKeys(weak, creation, *nguid, [state] { state->leave(); });
            format(*client, creation, bsdName, [state](std::optional<LocalizedError> error) {
                Queue::main().async([state, error = std::move(error)]() mutable {
                    if (error)
                        state->formatError = std::move(error);
                    state->leave();
                });
            });
        });
        formatted = co_await both;
    } else {
        CompletionAwaiter<void> alone(kOperation, [&](ErrorCompletion done) {
            format(*client, creation, bsdName, std::move(done));
        });
        formatted = co_await alone;
    }

    if (!formatted) {
        // Whatever the deletion answers, the caller hears of the format; the device's own
        // keychain items stay.
        CompletionAwaiter<std::optional<std::string>> deletion(
            kOperation, [&](CompletionFor<std::optional<std::string>>::type done) {
                client->deleteContainerOnDevice(creation.fguid, *nguid, std::move(done));
            });
        if (auto deleted = co_await deletion; !deleted && creation.logName)
            Logger::shared().logError(*creation.logName + ": delete of the unformatted container failed: " +
                                          deleted.error().localizedDescription(),
                                      LogCategory::general);
        (void)KeychainPersistence::removeFromKeychain(*nguid, KeychainItem::password);
        (void)KeychainPersistence::removeFromKeychain(*nguid, KeychainItem::containerKey);
        co_return failed(Step::format, formatted.error());
    }
    // The caller may show the new container at once; the backup follows on its own.
    if (creation.backup == ContainerCreation::Backup::afterFormat)
        backUpKeys(weak, creation, *nguid, [] {});
    co_return *nguid;
}

}  // namespace quiven
