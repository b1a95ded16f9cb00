// The commands that change what a device stores about itself: its name, first power-on time,
// mode, five switches, radio commands, device password and the erase of the whole device. Each
// hands its arguments unchanged to the attached device client, which sends the command, answers
// once and then has the device's records refreshed; nothing is kept here.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driverclient/ForcedCapture.h"
#include "driverclient/OperationFrame.h"

namespace quiven {

namespace {

// The awaitable-only members: the change the body makes, resuming the caller with its answer.
template <class Body>
Awaited<void> setting(const DriverClient& client, const char* name, const char* publicName, std::string fguid,
                      Body body)
{
    // Two names travel with each call: publicName goes to the frame as the awaitable's own name,
    // while name becomes the Operation. The body is moved in because it must outlive this call, so
    // a body passed here should own what it uses. The bodies in this file capture plain values or
    // strings and never the driver client.
    return OperationFrame::awaitableOnly<void>(publicName, client, Operation{name}, std::move(fguid),
                                               std::move(body));
}

}  // namespace

// Unlike the other commands here, a rename has a follow-up: once the device answers without an
// error, a forced capture is started for the same fguid.
void DriverClient::setNameOfDevice(std::string fguid, std::string name, ErrorCompletion completion) const
{
    // fguid is copied here rather than moved, because the lambda in the same argument list
    // captures it too and the order in which arguments are evaluated is not fixed.
    OperationFrame::completion(
        *this, Operation{"setNameOfDevice"}, fguid, std::move(completion),
        [weak = handle_, fguid, name = std::move(name)](DeviceClient& device, ErrorCompletion done) {
            // The completion holds the driver client so that the capture it starts can read it.
            device.setName(name, [client = weak.lock(), fguid, done](std::optional<LocalizedError> error) {
                // A failed rename starts no capture, and neither does one whose driver client was
                // already gone when the command was sent, since weak.lock() then gave null. In
                // both cases the caller still gets the device's answer below.
                if (!error && client)
                    startForcedCapture(client, fguid, VorcastTrigger::deviceRename);
                // Reached on every path, after the capture has been started, so a caller that
                // resumes here finds it already under way.
                done(std::move(error));
            });
        });
}

// Goes through the completion overload, so an awaited rename starts the capture too. The lambda
// captures this directly, so the client must still exist when it runs.
Awaited<void> DriverClient::setNameOfDevice(std::string fguid, std::string name) const
{
    return OperationFrame::awaitable<void>(
        "setNameOfDevice(fguid:name:)",
        [this, fguid = std::move(fguid), name = std::move(name)](ErrorCompletion done) {
            // Three arguments select the completion overload; with two this would call itself. The
            // captures are const in a lambda that is not mutable, so the strings are passed as
            // copies and only done is moved.
            setNameOfDevice(fguid, name, std::move(done));
        });
}

void DriverClient::set1PODOfDevice(std::string fguid, ErrorCompletion completion) const
{
    // Nothing follows the command, so fguid can be moved and the caller's completion needs no
    // wrapping.
    OperationFrame::completion(*this, Operation{"set1PODOfDevice"}, std::move(fguid), std::move(completion),
                               [](DeviceClient& device, ErrorCompletion done) { device.set1POD(std::move(done)); });
}

Awaited<void> DriverClient::set1PODOfDevice(std::string fguid) const
{
    return OperationFrame::awaitable<void>("set1PODOfDevice(fguid:)",
                                           [this, fguid = std::move(fguid)](ErrorCompletion done) {
                                               set1PODOfDevice(fguid, std::move(done));
                                           });
}

Awaited<void> DriverClient::setModeOfDevice(std::string fguid, uint32_t mode) const
{
    // The mode is not checked against a range here; any 32-bit value reaches the device client.
    return setting(*this, "setModeOfDevice", "setModeOfDevice(fguid:mode:)", std::move(fguid),
                   [mode](DeviceClient& device, ErrorCompletion done) { device.setMode(mode, std::move(done)); });
}

Awaited<void> DriverClient::setActivityOfDevice(std::string fguid, bool value) const
{
    // The five switches share this shape: the bool is captured by value and passed on as it is, so
    // true arrives as setActivity(true, done).
    return setting(*this, "setActivityOfDevice", "setActivityOfDevice(fguid:value:)", std::move(fguid),
                   [value](DeviceClient& device, ErrorCompletion done) { device.setActivity(value, std::move(done)); });
}

Awaited<void> DriverClient::setBatteryOfDevice(std::string fguid, bool value) const
{
    return setting(*this, "setBatteryOfDevice", "setBatteryOfDevice(fguid:value:)", std::move(fguid),
                   [value](DeviceClient& device, ErrorCompletion done) { device.setBattery(value, std::move(done)); });
}

Awaited<void> DriverClient::setLostOfDevice(std::string fguid, bool value) const
{
    return setting(*this, "setLostOfDevice", "setLostOfDevice(fguid:value:)", std::move(fguid),
                   [value](DeviceClient& device, ErrorCompletion done) { device.setLost(value, std::move(done)); });
}

Awaited<void> DriverClient::setMuteOfDevice(std::string fguid, bool value) const
{
    return setting(*this, "setMuteOfDevice", "setMuteOfDevice(fguid:value:)", std::move(fguid),
                   [value](DeviceClient& device, ErrorCompletion done) { device.setMute(value, std::move(done)); });
}

Awaited<void> DriverClient::setSidelightOfDevice(std::string fguid, bool value) const
{
    return setting(*this, "setSidelightOfDevice", "setSidelightOfDevice(fguid:value:)", std::move(fguid),
                   [value](DeviceClient& device, ErrorCompletion done) { device.setSidelight(value, std::move(done)); });
}

Awaited<void> DriverClient::setBLEOfDevice(std::string fguid, uint8_t code, uint64_t value) const
{
    return setting(*this, "setBLEOfDevice", "setBLEOfDevice(fguid:code:value:)", std::move(fguid),
                   [code, value](DeviceClient& device, ErrorCompletion done) {
                       // Neither the code nor the value is checked here, nor whether the two fit
                       // together.
                       device.setBLE(code, value, std::move(done));
                   });
}

void DriverClient::setPasswordOfDevice(std::string fguid, std::optional<std::string> current, std::string password,
                                       ErrorCompletion completion) const
{
    // current may be empty, and that is passed on as nullopt rather than turned into an empty
    // string, so the device client can tell the two apart.
    OperationFrame::completion(*this, Operation{"setPasswordOfDevice"}, std::move(fguid), std::move(completion),
                               [current = std::move(current), password = std::move(password)](
                                   DeviceClient& device, ErrorCompletion done) {
                                   device.setPassword(current, password, std::move(done));
                               });
}

Awaited<void> DriverClient::setPasswordOfDevice(std::string fguid, std::string password) const
{
    return OperationFrame::awaitable<void>(
        "setPasswordOfDevice(fguid:password:)",
        [this, fguid = std::move(fguid), password = std::move(password)](ErrorCompletion done) {
            // This form has no parameter for the current password and always passes nullopt. A
            // caller that has to supply one needs the completion overload.
            setPasswordOfDevice(fguid, std::nullopt, password, std::move(done));
        });
}

Awaited<void> DriverClient::eraseDevice(std::string fguid, std::string password) const
{
    // No capture or other step of the driver client follows the erase; the caller resumes with the
    // device's answer alone.
    return setting(*this, "eraseDevice", "eraseDevice(fguid:password:)", std::move(fguid),
                   [password = std::move(password)](DeviceClient& device, ErrorCompletion done) {
                       device.eraseDevice(password, std::move(done));
                   });
}

}  // namespace quiven
