// NVMe layouts the stand-in device answers with, at their standard byte offsets. Reserved
// bytes are named by their offset. The user client's request record, submission entry and
// register block are the driver library's (platform/iokit/driver_request.h): one layout for both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sim::nvme {

struct LbaFormatEntry {
    uint16_t ms;
    uint8_t lbads;
    uint8_t rp;  // relative performance in bits 0-1
};
static_assert(sizeof(LbaFormatEntry) == 4);

struct IdentifyController {
    uint16_t vid;
    uint16_t ssvid;
    char sn[20];
    char mn[40];
    char fr[8];
    uint8_t rab;
    uint8_t ieee[3];
    uint8_t cmic;
    uint8_t mdts;       // byte 77
    uint16_t cntlid;    // byte 78
    uint32_t ver;       // byte 80
    uint32_t rtd3r;
    uint32_t rtd3e;
    uint32_t oaes;
    uint32_t ctratt;
    uint8_t resv_100[11];
    uint8_t cntrltype;  // byte 111
    uint8_t fguid[16];  // byte 112, device order
    uint8_t resv_128[128];
    uint16_t oacs;      // byte 256
    uint8_t acl;
    uint8_t aerl;
    uint8_t frmw;
    uint8_t lpa;
    uint8_t elpe;
    uint8_t npss;
    uint8_t avscc;
    uint8_t apsta;
    uint16_t wctemp;    // byte 266, kelvin
    uint16_t cctemp;    // byte 268, kelvin
    uint8_t resv_270[242];
    uint8_t sqes;       // byte 512
    uint8_t cqes;
    uint16_t maxcmd;
    uint32_t nn;        // byte 516
    uint8_t resv_520[768 - 520];
    char subnqn[256];   // byte 768, NUL-terminated
    uint8_t resv_1024[3072 - 1024];
    uint8_t vendor[1024];  // byte 3072
};
static_assert(sizeof(IdentifyController) == 4096);
static_assert(offsetof(IdentifyController, mdts) == 77);
static_assert(offsetof(IdentifyController, fguid) == 112);
static_assert(offsetof(IdentifyController, nn) == 516);
static_assert(offsetof(IdentifyController, cntrltype) == 111);
static_assert(offsetof(IdentifyController, wctemp) == 266);
static_assert(offsetof(IdentifyController, subnqn) == 768);
static_assert(std::is_trivially_copyable_v<IdentifyController>);

struct IdentifyNamespace {
    uint64_t nsze;
    uint64_t ncap;
    uint64_t nuse;
    uint8_t nsfeat;
    uint8_t nlbaf;      // byte 25: number of formats minus one
    uint8_t flbas;      // byte 26
    uint8_t mc;
    uint8_t dpc;
    uint8_t dps;
    uint8_t nmic;
    uint8_t rescap;
    uint8_t resv_32[72];
    uint8_t nguid[16];  // byte 104, device order
    uint8_t eui64[8];
    LbaFormatEntry lbaf[16];  // byte 128
    uint8_t resv_192[192];
    uint8_t vendor[4096 - 384];  // byte 384: JSON text of the container, NUL-padded
};
static_assert(sizeof(IdentifyNamespace) == 4096);
static_assert(offsetof(IdentifyNamespace, nlbaf) == 25);
static_assert(offsetof(IdentifyNamespace, nguid) == 104);
static_assert(offsetof(IdentifyNamespace, lbaf) == 128);
static_assert(offsetof(IdentifyNamespace, vendor) == 384);
static_assert(std::is_trivially_copyable_v<IdentifyNamespace>);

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
inline constexpr uint16_t kNsAlreadyAttached = status(1, 0x18);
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

// Admin opcodes the frame knows by name.
inline constexpr uint8_t kOpGetLogPage = 0x02;
inline constexpr uint8_t kOpIdentify = 0x06;
inline constexpr uint8_t kOpNsManagement = 0x0D;
inline constexpr uint8_t kOpNsAttachment = 0x15;
inline constexpr uint8_t kOpSetFeatures = 0x09;
inline constexpr uint8_t kOpAuth = 0xE7;
inline constexpr uint8_t kOpSign = 0xEB;

}  // namespace sim::nvme
