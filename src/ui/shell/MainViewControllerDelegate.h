// The object the driver client holds as its user interface (weakly) on behalf of the main view
// controller, which as a widget cannot be shared: it looks at the controller only on the main
// thread, and once the controller has gone it answers password requests with (abort, none,
// false) on the driver client's queue, the questions with abort, and completes backups at once.
#pragma once

#include "deviceapi/UserInterface.h"
#include "platform/dispatch/Dispatch.h"

#include <QtCore/QPointer>

namespace quiven::shell {

class MainViewController;

class MainViewControllerDelegate final : public UserInterface {
public:
    // On the main thread; answers go to the queue.
    MainViewControllerDelegate(MainViewController* controller, platform::dispatch::Queue answers);

    void passwordEntryNeeded(StoragePasswordState state, const std::string& fguid, const std::string& nguid,
                             bool forDelete, PasswordCompletion completion) override;
    void faultsReported(const std::string& fguid, const std::optional<FaultDictionary>& faults) override;
    ModalResponse confirmDisconnect(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                    const std::string& fguid) override;
    ModalResponse confirmDaisyChain(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                    const std::string& fguid) override;
    void disconnectFinished(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                            const std::string& fguid, const std::optional<LocalizedError>& error) override;
    void backupContainerKeys(const std::string& fguid, const std::optional<std::string>& nguid,
                             const std::optional<std::string>& password, bool devicePassword,
                             std::function<void()> completion) override;
    void updatesAvailable(const std::vector<UpdateProduct>& products,
                          const std::shared_ptr<DriverClient>& dataSource) override;
    void updateCheckFailed(bool notify, const UpdateError& error) override;

private:
    // Copied off the main thread, dereferenced only on it.
    const QPointer<MainViewController> controller_;
    const platform::dispatch::Queue answers_;
};

}  // namespace quiven::shell
