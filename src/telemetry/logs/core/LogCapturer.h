// One diagnostic capture of one device: it collects the device's and the host's logs and then
// saves them on this computer or sends them to support. Made by the log service for each
// capture the user starts.
#pragma once

#include <memory>
#include <string>

namespace quiven {

class DriverClient;

class LogCapturer {
public:
    // What a capture is made for.
    struct Target {
        std::string deviceName;  // the device's display name
        std::string fguid;
        std::shared_ptr<DriverClient> dataSource;
    };

    virtual ~LogCapturer() = default;

    // The user's capture: sends the result to support, or only saves it on this computer.
    // Main thread.
    virtual void captureLogs(bool sendToSupport) = 0;
};

}  // namespace quiven
