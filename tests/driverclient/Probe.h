// A test's own device operation on the frame: it answers with the device client's GUID, the
// error it is given, or nothing at all, as the test chooses.
#pragma once

#include "driverclient/OperationFrame.h"

#include <optional>
#include <string>

using ProbeCompletion = quiven::ValueCompletion<std::optional<std::string>>;

enum class ProbeAnswer { fguid, error, nothing };

inline const quiven::DriverError kProbeError = quiven::DriverError::connectionError(7, 9);

inline void probe(const quiven::DriverClient& client, std::string fguid, ProbeCompletion done,
                  ProbeAnswer answer = ProbeAnswer::fguid, quiven::Operation operation = {"probe"})
{
    quiven::OperationFrame::completion(client, operation, std::move(fguid), std::move(done),
                                       [answer](quiven::DeviceClient& device, ProbeCompletion done) {
                                           switch (answer) {
                                           case ProbeAnswer::fguid: done(device.deviceFGUID(), std::nullopt); break;
                                           case ProbeAnswer::error: done(std::nullopt, kProbeError); break;
                                           case ProbeAnswer::nothing: done(std::nullopt, std::nullopt); break;
                                           }
                                       });
}
