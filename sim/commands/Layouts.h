// The completion statuses the stand-in device answers with. Its layouts and opcodes are the
// client's: the user client's request record, submission entry, register block and opcodes in
// platform/iokit/user_client_request.h, the identify data structures in driver/nvme_identify.h, so
// that the two sides of the wire share one definition.
#pragma once

#include <cstdint>

#include "driver/nvme_identify.h"
#include "platform/iokit/user_client_request.h"

namespace sim::nvme {

// Completion status field: status code in bits 1-8, status code type in bits 9-11.
constexpr uint16_t status(unsigned sct, unsigned sc) { return static_cast<uint16_t>((sct & 7u) << 9 | (sc & 0xFFu) << 1); }
inline constexpr uint16_t kSuccess = 0;
inline constexpr uint16_t kInvalidOpcode = status(0, 0x01);
inline constexpr uint16_t kInvalidField = status(0, 0x02);
inline constexpr uint16_t kInternalError = status(0, 0x06);
inline constexpr uint16_t kInvalidNamespace = status(0, 0x0B);
inline constexpr uint16_t kInvalidLogPage = status(1, 0x09);
inline constexpr uint16_t kGenericApplicationError = status(7, 0x05);
inline constexpr uint16_t kInvalidFormat = status(1, 0x0A);
inline constexpr uint16_t kNsInsufficientCapacity = status(1, 0x15);
inline constexpr uint16_t kNsUnavailable = status(1, 0x16);
inline constexpr uint16_t kNsAlreadyAttached = status(1, 0x18);
inline constexpr uint16_t kNsIsPrivate = status(1, 0x19);
inline constexpr uint16_t kNsNotAttached = status(1, 0x1A);
inline constexpr uint16_t kInvalidControllerList = status(1, 0x1C);
inline constexpr uint16_t kAuthenticationRequired = status(1, 0x91);
inline constexpr uint16_t kIncorrectPassword = status(7, 0x09);
// The device's vendor job statuses.
inline constexpr uint16_t kInvalidJob = status(7, 0x02);
inline constexpr uint16_t kConflictingJob = status(7, 0x03);
inline constexpr uint16_t kProjectLocked = status(7, 0x0A);
inline constexpr uint16_t kFeatureNotSaveable = status(1, 0x0D);
inline constexpr uint16_t kMissingKeyData = status(7, 0x06);

}  // namespace sim::nvme
