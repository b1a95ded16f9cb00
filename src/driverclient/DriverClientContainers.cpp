// The commands on one existing container of a device: each finds the device client of the
// device GUID on the driver queue and hands the work to it; the delete and the rename also start
// a forced log capture after a success, the verify first asks whether the container's password
// is inherited, and the remount chains a detach, the write protection and an attach.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driverclient/ForcedCapture.h"
#include "driverclient/OperationFrame.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

namespace {

// The members whose device must be attached say "no attached device"; the others "no device"
// or, as the table of lines has it, still "no attached device".
constexpr Operation attached(const char* name) { return Operation{name, true}; }
// The device must be found but need not be attached. The rename, the password change, the backup
// and the two single settings use this form.
constexpr Operation present(const char* name) { return Operation{name, false}; }
// As above, but with the short form of the log lines; the eject, the mount and the remount use it.
constexpr Operation presentShort(const char* name) { return Operation{name, false, true}; }

// A completion that, after a success, starts a forced capture of the device's logs on the
// utility queue (the capture reads the synchronous getters, so never on the driver queue),
// then answers without waiting for it.
DriverClient::TextCompletion capturingAfterSuccess(std::shared_ptr<DriverClient> client, std::string fguid,
                                                   VorcastTrigger trigger, DriverClient::TextCompletion done)
{
    // The completion owns the client, so the client outlives the device's work and can still be
    // handed to the capture. Everything else is held by value because the caller's arguments are
    // gone by then.
    return [client = std::move(client), fguid = std::move(fguid), trigger,
            done = std::move(done)](std::optional<std::string> text, std::optional<LocalizedError> error) {
        // Success is judged by the missing error alone; the text plays no part. After a failure no
        // capture starts, but the answer still goes out below.
        if (!error)
            startForcedCapture(client, fguid, trigger);
        done(std::move(text), std::move(error));
    };
}

}  // namespace

// The frame finds the device and hands the work a completion to answer through. If it finds none,
// the work does not run, so no capture starts either.
void DriverClient::deleteContainerOnDevice(const std::string& fguid, const std::string& nguid, TextCompletion completion)
{
    OperationFrame::completion(*this, attached("deleteContainerOnDevice"), fguid, std::move(completion),
                               [this, fguid, nguid](DeviceClient& device, TextCompletion done) {
                                   // The weak handle is turned into an owning pointer here, when
                                   // the work starts, and the wrapped completion keeps it until
                                   // the device has answered.
                                   device.deleteContainer(nguid, capturingAfterSuccess(handle_.lock(), fguid,
                                                                                       VorcastTrigger::containerDeletion,
                                                                                       std::move(done)));
                               });
}

void DriverClient::attachContainerOnDevice(const std::string& fguid, const std::string& nguid,
                                           const std::optional<std::string>& password, std::optional<bool> isDevice,
                                           bool takeOver, TextCompletion completion)
{
    OperationFrame::completion(*this, attached("attachContainerOnDevice"), fguid, std::move(completion),
                               [nguid, password, isDevice, takeOver](DeviceClient& device, TextCompletion done) {
                                   // An unset flag counts as false. The device client takes a
                                   // plain bool, so the choice between unset and false ends here.
                                   device.attachContainer(nguid, password, isDevice.value_or(false), takeOver,
                                                          std::move(done));
                               });
}

void DriverClient::detachContainerOnDevice(const std::string& fguid, const std::string& nguid, TextCompletion completion)
{
    OperationFrame::completion(*this, attached("detachContainerOnDevice"), fguid, std::move(completion),
                               [nguid](DeviceClient& device, TextCompletion done) {
                                   // The false limits the detach to this host; the remount below
                                   // passes true to take the container from every host.
                                   device.detachContainer(nguid, false, std::move(done));
                               });
}

void DriverClient::terminateContainerOnDevice(const std::string& fguid, const std::string& nguid,
                                              TextCompletion completion)
{
    OperationFrame::completion(*this, attached("terminateContainerOnDevice"), fguid, std::move(completion),
                               [nguid](DeviceClient& device, TextCompletion done) {
                                   device.terminateContainer(nguid, true, false, std::move(done));
                               });
}

void DriverClient::ejectContainerOnDevice(const std::string& fguid, const std::string& nguid, TextCompletion completion)
{
    OperationFrame::completion(*this, presentShort("ejectContainerOnDevice"), fguid, std::move(completion),
                               [nguid](DeviceClient& device, TextCompletion done) {
                                   device.ejectContainer(nguid, false, std::move(done));
                               });
}

// Unlike the eject, this answers with an error or nothing, as its completion type has no place for
// a text.
void DriverClient::mountContainerOnDevice(const std::string& fguid, const std::string& nguid, ErrorCompletion completion)
{
    OperationFrame::completion(*this, presentShort("mountContainerOnDevice"), fguid, std::move(completion),
                               [nguid](DeviceClient& device, ErrorCompletion done) {
                                   device.mountContainer(nguid, std::move(done));
                               });
}

// Three steps, each started in the completion of the one before, so they cannot overtake each
// other. With wp true the calls are detach from this host, protection on, attach; with wp false,
// detach from every host, protection off, attach. Each path ends in a single call of done, after
// its last step.
void DriverClient::remountContainerOnDevice(const std::string& fguid, const std::string& nguid, bool wp,
                                            const std::optional<std::string>& password, bool isDevice,
                                            ErrorCompletion completion)
{
    OperationFrame::completion(
        *this, presentShort("remountContainerOnDevice"), fguid, std::move(completion),
        [nguid, wp, password, isDevice](DeviceClient& device, ErrorCompletion done) {
            // Making it writable takes it from every host; read-only from this one.
            std::shared_ptr<DeviceClient> held = device.shared_from_this();
            // The steps finish after this block has returned, so each completion carries the
            // owning pointer; the plain reference would not keep the device client alive. The
            // detach's text is dropped, since the caller is answered with an error only.
            device.detachContainer(nguid, !wp, [held, nguid, wp, password, isDevice, done](std::optional<std::string>,
                                                                                          std::optional<LocalizedError> error) {
                // A failed detach ends the chain: the write protection is left as it was and no
                // attach is tried.
                if (error) {
                    appLog().log(fmt::format("remountContainerOnDevice: detach failed: {}", error->localizedDescription()));
                    done(error);
                    return;
                }
                // This runs only once the detach has succeeded. The inner error parameter hides
                // the outer one, which is empty here, so the check below is about the protection
                // alone.
                held->setContainerWriteProtection(nguid, wp, [held, nguid, wp, password, isDevice,
                                                              done](std::optional<LocalizedError> error) {
                    if (error) {
                        appLog().log(fmt::format("remountContainerOnDevice: wp={} failed: {}", wp ? "true" : "false",
                                                 error->localizedDescription()));
                        // Not left detached: attached again as it was, then the refusal answered.
                        held->attachContainer(nguid, password, isDevice, false,
                                              [done, refusal = *error](std::optional<std::string>,
                                                                       std::optional<LocalizedError> attachError) {
                                                  // A failure of this second attach is only logged.
                                                  // The caller asked for a change of protection and
                                                  // learns why that was refused, not what went wrong
                                                  // while restoring.
                                                  if (attachError)
                                                      appLog().log(fmt::format("remountContainerOnDevice: attach failed: {}",
                                                                               attachError->localizedDescription()));
                                                  // The refusal is a copy, because the error it came
                                                  // from is gone when the attach answers. The caller
                                                  // gets an error even if the container is attached
                                                  // again.
                                                  done(refusal);
                                              });
                        // Without this return the normal attach below would start as well, and
                        // done would be called twice.
                        return;
                    }
                    // The last false means no take-over, as in attachContainerOnDevice. With wp
                    // true other hosts were not detached, and this attach does not claim the
                    // container from them.
                    held->attachContainer(nguid, password, isDevice, false,
                                          [done](std::optional<std::string>, std::optional<LocalizedError> error) {
                                              if (error)
                                                  appLog().log(fmt::format("remountContainerOnDevice: attach failed: {}",
                                                                           error->localizedDescription()));
                                              // No error here means that all three steps
                                              // succeeded. If only the attach failed, the new
                                              // protection stays in force and the container stays
                                              // detached.
                                              done(error);
                                          });
                });
            });
        });
}

// The name is handed on as given, without a call to checkContainerName here. The device need not
// be attached, unlike for the delete.
void DriverClient::changeContainerNameOnDevice(const std::string& fguid, const std::string& nguid,
                                               const std::string& name, TextCompletion completion)
{
    OperationFrame::completion(*this, present("changeContainerNameOnDevice"), fguid, std::move(completion),
                               [this, fguid, nguid, name](DeviceClient& device, TextCompletion done) {
                                   // The same wrapper as for the delete, with its own trigger: a
                                   // refused rename starts no capture, and a successful one
                                   // answers without waiting for the capture.
                                   device.setContainerName(nguid, name,
                                                           capturingAfterSuccess(handle_.lock(), fguid,
                                                                                 VorcastTrigger::containerRename,
                                                                                 std::move(done)));
                               });
}

// The present password may be missing, but a new one must be given. Both are copied into the work,
// as the caller's strings need not last until it runs.
void DriverClient::changeContainerPasswordOnDevice(const std::string& fguid, const std::string& nguid,
                                                   const std::optional<std::string>& password, bool isDevice,
                                                   const std::string& newPassword, TextCompletion completion)
{
    OperationFrame::completion(*this, present("changeContainerPasswordOnDevice"), fguid, std::move(completion),
                               [nguid, password, isDevice, newPassword](DeviceClient& device, TextCompletion done) {
                                   device.changeContainerPassword(nguid, password, isDevice, newPassword,
                                                                  std::move(done));
                               });
}

// Call this from outside the driver queue: it first waits for an answer from that queue, then
// hands over the work. The other commands here take no such snapshot.
void DriverClient::verifyContainerPasswordOnDevice(const std::string& fguid, const std::string& nguid,
                                                   const std::optional<std::string>& password, bool isDevice,
                                                   TextCompletion completion)
{
    // A snapshot, so never on the queue.
    const bool inherited = isContainerPasswordInherited(fguid, nguid);
    // The inherited flag is fixed before the device work is handed over; a change in between is
    // not noticed.
    OperationFrame::completion(*this, attached("verifyContainerPasswordOnDevice"), fguid, std::move(completion),
                               [nguid, password, inherited, isDevice](DeviceClient& device, TextCompletion done) {
                                   // Mind the order: inherited stands before isDevice. Both are
                                   // bools, so swapping them would still compile.
                                   device.verifyContainerPassword(nguid, password, inherited, isDevice,
                                                                  std::move(done));
                               });
}

// The answer is bytes, not text; the frame takes this completion type just as it takes the text
// and error ones. The device need not be attached.
void DriverClient::backupContainerOnDevice(const std::string& fguid, const std::string& nguid,
                                           const std::optional<std::string>& password, bool isDevice,
                                           BytesCompletion completion)
{
    OperationFrame::completion(*this, present("backupContainerOnDevice"), fguid, std::move(completion),
                               [nguid, password, isDevice](DeviceClient& device, BytesCompletion done) {
                                   device.backupContainer(nguid, password, isDevice, std::move(done));
                               });
}

// Sets the protection alone, with no detach before or attach after. Where the container has to be
// detached and attached again around the change, remountContainerOnDevice does all three.
void DriverClient::setContainerWriteProtectionOnDevice(const std::string& fguid, const std::string& nguid, bool value,
                                                       ErrorCompletion completion)
{
    OperationFrame::completion(*this, present("setContainerWriteProtectionOnDevice"), fguid, std::move(completion),
                               [nguid, value](DeviceClient& device, ErrorCompletion done) {
                                   device.setContainerWriteProtection(nguid, value, std::move(done));
                               });
}

// Built like the write protection above: one value goes to the device client, and the answer is an
// error or nothing.
void DriverClient::setContainerWeakBindingOnDevice(const std::string& fguid, const std::string& nguid, bool value,
                                                   ErrorCompletion completion)
{
    OperationFrame::completion(*this, present("setContainerWeakBindingOnDevice"), fguid, std::move(completion),
                               [nguid, value](DeviceClient& device, ErrorCompletion done) {
                                   device.setContainerWeakBinding(nguid, value, std::move(done));
                               });
}

}  // namespace quiven
