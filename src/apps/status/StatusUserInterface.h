// The driver client's user-interface delegate of the status application. Update results set or
// clear `quivenUpdateAvailable` and refresh the update item; the disconnect questions and report
// are the shared disconnect alerts; what the application does not handle itself (a container's
// password, the device's faults) is answered at once as a program without windows answers.
#pragma once

#include "deviceapi/UserInterface.h"

#include <QtCore/QPointer>

namespace quiven::status {

class LoginAppDelegate;

class StatusUserInterface final : public UserInterface {
public:
    explicit StatusUserInterface(LoginAppDelegate* delegate);

    void passwordEntryNeeded(StoragePasswordState state, const std::string& fguid, const std::string& nguid,
                             bool forDelete, PasswordCompletion completion) override;
    void faultsReported(const std::string& fguid, const std::optional<FaultDictionary>& faults) override;
    ModalResponse confirmDisconnect(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                    const std::string& fguid) override;
    ModalResponse confirmDaisyChain(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                    const std::string& fguid) override;
    void disconnectFinished(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                            const std::string& fguid, const std::optional<LocalizedError>& error) override;
    void updatesAvailable(const std::vector<UpdateProduct>& products,
                          const std::shared_ptr<DriverClient>& dataSource) override;
    void updateCheckFailed(bool notify, const UpdateError& error) override;

private:
    QPointer<LoginAppDelegate> delegate_;
};

}  // namespace quiven::status
