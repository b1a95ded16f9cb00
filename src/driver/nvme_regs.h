// The controller register block that the register read returns: the NVMe controller registers at
// their standard offsets, and the vendor version register at 0x88. User clients below version 3
// return only the first 80 bytes (up to the end of BPMBL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct nvme_regs {
    uint64_t nvme_reg_cap;     // 0x00
    uint32_t nvme_reg_vs;      // 0x08
    uint32_t nvme_reg_intms;   // 0x0c
    uint32_t nvme_reg_intmc;   // 0x10
    uint32_t nvme_reg_cc;      // 0x14
    uint32_t nvme_reg_resv1;   // 0x18
    uint32_t nvme_reg_csts;    // 0x1c
    uint32_t nvme_reg_nssr;    // 0x20
    uint32_t nvme_reg_aqa;     // 0x24
    uint64_t nvme_reg_asq;     // 0x28
    uint64_t nvme_reg_acq;     // 0x30
    uint32_t nvme_reg_cmbloc;  // 0x38
    uint32_t nvme_reg_cmbsz;   // 0x3c
    uint32_t nvme_reg_bpinfo;  // 0x40
    uint32_t nvme_reg_bprsel;  // 0x44
    uint64_t nvme_reg_bpmbl;   // 0x48
    uint8_t nvme_reg_resv2[0x88 - 0x50];
    uint32_t nvme_reg_vv;      // 0x88: vendor version, major.minor.tertiary like VS
    uint32_t nvme_reg_resv3;   // 0x8c
};
static_assert(sizeof(nvme_regs) == 144);
static_assert(offsetof(nvme_regs, nvme_reg_vv) == 0x88);
static_assert(std::is_trivially_copyable_v<nvme_regs>);

// Bytes of the register block of a version-2 user client.
#define NVME_REGS_V2_SIZE 80
