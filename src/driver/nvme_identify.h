// The 4096-byte Identify data structures at their standard byte offsets, reserved bytes named by
// their offset: the one layout the library reads and the stand-in device (sim/) writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#define NVME_IDENTIFY_SIZE 4096
#define NVME_LBAF_COUNT 16

// One LBA format: metadata size bits 0-15, LBA data size as a power of two bits 16-23,
// relative performance bits 24-25.
typedef uint32_t nvme_identify_lbaf;
constexpr unsigned NVME_LBAF_MS_SHIFT = 0;
constexpr unsigned NVME_LBAF_LBADS_SHIFT = 16;
constexpr unsigned NVME_LBAF_RP_SHIFT = 24;
constexpr uint32_t NVME_LBAF_MS_MASK = 0xFFFF;
constexpr uint32_t NVME_LBAF_LBADS_MASK = 0xFF;
constexpr uint32_t NVME_LBAF_RP_MASK = 0x3;

constexpr nvme_identify_lbaf nvme_lbaf_make(uint16_t ms, uint8_t lbads, uint8_t rp)
{
    return (uint32_t{ms} & NVME_LBAF_MS_MASK) << NVME_LBAF_MS_SHIFT |
           (uint32_t{lbads} & NVME_LBAF_LBADS_MASK) << NVME_LBAF_LBADS_SHIFT |
           (uint32_t{rp} & NVME_LBAF_RP_MASK) << NVME_LBAF_RP_SHIFT;
}
constexpr unsigned nvme_lbaf_lbads(nvme_identify_lbaf f) { return f >> NVME_LBAF_LBADS_SHIFT & NVME_LBAF_LBADS_MASK; }
// The format's block size in bytes, 2 to the power of its LBADS; 0 when that does not fit the 64
// bits of the size (LBADS 64 and above).
constexpr uint64_t nvme_lbaf_block_size(nvme_identify_lbaf f)
{
    const unsigned lbads = nvme_lbaf_lbads(f);
    return lbads >= 64 ? 0 : uint64_t{1} << lbads;
}

// The CNS values (CDW10 bits 0-7) of the IDENTIFY commands the library sends and the device
// answers; the controller list takes the controller id to start from in CDW10 bits 16-31.
constexpr uint32_t NVME_CNS_MASK = 0xFF;
enum nvme_identify_cns : uint8_t {
    NVME_CNS_NS = 0x00,            // the namespace's data structure
    NVME_CNS_CTRL = 0x01,          // the controller's
    NVME_CNS_ACTIVE_NS_LIST = 0x02,
    NVME_CNS_NS_CTRL_LIST = 0x12,  // the controllers attached to the namespace
};

// Identify Controller (CNS 1), the fields the library and the device use.
struct nvme_identify_ctrl {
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
static_assert(sizeof(nvme_identify_ctrl) == NVME_IDENTIFY_SIZE);
static_assert(offsetof(nvme_identify_ctrl, mdts) == 77);
static_assert(offsetof(nvme_identify_ctrl, cntlid) == 78);
static_assert(offsetof(nvme_identify_ctrl, cntrltype) == 111);
static_assert(offsetof(nvme_identify_ctrl, fguid) == 112);
static_assert(offsetof(nvme_identify_ctrl, oacs) == 256);
static_assert(offsetof(nvme_identify_ctrl, wctemp) == 266);
static_assert(offsetof(nvme_identify_ctrl, sqes) == 512);
static_assert(offsetof(nvme_identify_ctrl, nn) == 516);
static_assert(offsetof(nvme_identify_ctrl, subnqn) == 768);
static_assert(offsetof(nvme_identify_ctrl, vendor) == 3072);
static_assert(std::is_trivially_copyable_v<nvme_identify_ctrl>);

struct nvme_identify_ns {
    uint64_t nsze;
    uint64_t ncap;
    uint64_t nuse;
    uint8_t nsfeat;
    uint8_t nlbaf;  // formats less one
    uint8_t flbas;
    uint8_t mc;
    uint8_t dpc;
    uint8_t dps;
    uint8_t nmic;
    uint8_t rescap;
    uint8_t fpi;
    uint8_t dlfeat;
    uint16_t nawun;
    uint16_t nawupf;
    uint16_t nacwu;
    uint16_t nabsn;
    uint16_t nabo;
    uint16_t nabspf;
    uint16_t noiob;
    uint8_t nvmcap[16];  // 128-bit, least significant first
    uint16_t npwg;
    uint16_t npwa;
    uint16_t npdg;
    uint16_t npda;
    uint16_t nows;
    uint8_t resv1[30];
    uint8_t nguid[16];  // device order
    uint8_t eui64[8];
    nvme_identify_lbaf lbaf[NVME_LBAF_COUNT];
    uint8_t resv2[192];
    uint8_t vendor[3712];
};
static_assert(sizeof(nvme_identify_ns) == NVME_IDENTIFY_SIZE);
static_assert(offsetof(nvme_identify_ns, nvmcap) == 48);
static_assert(offsetof(nvme_identify_ns, nguid) == 104);
static_assert(offsetof(nvme_identify_ns, nlbaf) == 25);
static_assert(offsetof(nvme_identify_ns, lbaf) == 128);
static_assert(offsetof(nvme_identify_ns, vendor) == 384);
static_assert(std::is_trivially_copyable_v<nvme_identify_ns>);

// MDTS: byte 77 of the controller data; NGUID: bytes 104-119 of the namespace data; the vendor
// area from byte 384, where a namespace management create carries its JSON document.
#define NVME_ID_CTRL_MDTS offsetof(nvme_identify_ctrl, mdts)
#define NVME_ID_NS_NGUID offsetof(nvme_identify_ns, nguid)
#define NVME_ID_NS_VENDOR offsetof(nvme_identify_ns, vendor)

// FLBAS bits 0-3: the index of the namespace's LBA format. NMIC bit 0: the namespace may be
// attached to several controllers.
constexpr uint8_t NVME_NS_FLBAS_FORMAT_MASK = 0x0F;
constexpr uint8_t NVME_NS_NMIC_SHARED = 0x01;
