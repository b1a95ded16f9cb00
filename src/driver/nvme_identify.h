// The 4096-byte Identify data structures. The namespace structure is a record; the controller
// structure is read at its standard offsets (see nvme_identify_ctrl_dump).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#define NVME_IDENTIFY_SIZE 4096
#define NVME_LBAF_COUNT 16

// One LBA format: metadata size bits 0-15, LBA data size as a power of two bits 16-23,
// relative performance bits 24-25.
typedef uint32_t nvme_identify_lbaf;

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
static_assert(offsetof(nvme_identify_ns, lbaf) == 128);
static_assert(std::is_trivially_copyable_v<nvme_identify_ns>);
