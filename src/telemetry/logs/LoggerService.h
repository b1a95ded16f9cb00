// The application's one diagnostic-log service: it starts the captures of a device's logs and
// asks the user what to do with the logs of a capture they start. Main thread.
#pragma once

#include "telemetry/logs/LogCapturer.h"

#include <functional>
#include <memory>
#include <string>

namespace quiven {

class DriverClient;

class LoggerService {
public:
    // Makes the capturer of one capture.
    using CapturerFactory = std::function<std::shared_ptr<LogCapturer>(LogCapturer::Target target)>;

    // Made on first use.
    static LoggerService& shared();

    // Installed by the application (or a test); until then a capture is only logged.
    void setCapturerFactory(CapturerFactory factory);

    // Asks the user whether to send the device's logs to support, save them on this computer or
    // cancel; either of the first two starts a capture with that choice on the main queue. Returns
    // once the question is answered.
    void askToCapture(const std::string& deviceName, const std::string& fguid, std::shared_ptr<DriverClient> driverClient);

private:
    CapturerFactory capturerFactory_;
};

}  // namespace quiven
