// The words and buttons of the three alerts of taking devices out of use, for the user interface
// to run modally on the main thread. A GUID equal to invalidGUID() stands for all devices; any
// other is named by deviceName of its records.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "alert/Alert.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"

#include <optional>
#include <string>

namespace quiven {

class DisconnectAlerts {
public:
    // Cancel, then OK (the second button goes on).
    static Alert confirmDisconnect(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                   const std::string& fguid);
    // Cancel, then Continue (the second button goes on).
    static Alert confirmDaisyChain(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                   const std::string& fguid);
    // The report: what failed, or that the cables can be detached.
    static Alert disconnectFinished(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                    const std::string& fguid, const std::optional<LocalizedError>& error);
};

}  // namespace quiven
