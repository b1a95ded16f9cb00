// The 192-byte request record of the storage driver's user client, its selectors, and the
// controller register block that selector 3 returns. Little-endian, standard NVMe offsets.
// This is the one layout of that interface: the library builds requests with it and the
// stand-in driver (sim/) reads them with it, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum driver_uc_method : uint32_t {
    UC_METHOD_OPEN = 0,
    UC_METHOD_CLOSE = 1,
    UC_METHOD_STRING = 2,
    UC_METHOD_GET_REGS = 3,
    UC_METHOD_ADMIN_CMD = 4,
    UC_METHOD_NS_AUTH = 5,
    UC_METHOD_NS_IMPORT = 6,
    UC_METHOD_NS_TERMINATE = 7,
    UC_METHOD_NSSR = 8,
    UC_METHOD_NS_EJECT = 9,
    UC_METHOD_DEVICE_CTL = 10,
};

// An NVMe submission queue entry; the library sets opcode, nsid and cdw10-cdw15.
struct nvme_sqe {
    uint8_t opcode;
    uint8_t flags;
    uint16_t cid;
    uint32_t nsid;
    uint32_t cdw2;
    uint32_t cdw3;
    uint64_t mptr;
    uint64_t prp1;
    uint64_t prp2;
    uint32_t cdw10;
    uint32_t cdw11;
    uint32_t cdw12;
    uint32_t cdw13;
    uint32_t cdw14;
    uint32_t cdw15;
};
static_assert(sizeof(nvme_sqe) == 64);
static_assert(offsetof(nvme_sqe, nsid) == 4);
static_assert(offsetof(nvme_sqe, cdw10) == 40);
static_assert(offsetof(nvme_sqe, cdw15) == 60);
static_assert(std::is_trivially_copyable_v<nvme_sqe>);

struct driver_request {
    uint64_t dr_text;      // address of a NUL-terminated text (selector 2), else 0
    uint64_t dr_text_len;  // its length with the terminator
    uint16_t dr_cntlid;    // controller id; 0xFFFF for selector 2
    uint8_t dr_resv_18[46];
    nvme_sqe dr_sqe;
    uint64_t dr_data;      // data buffer address, 0 without data
    uint64_t dr_data_len;  // data buffer length
    uint8_t dr_resv_144[48];
};
static_assert(sizeof(driver_request) == 192);
static_assert(offsetof(driver_request, dr_text) == 0);
static_assert(offsetof(driver_request, dr_text_len) == 8);
static_assert(offsetof(driver_request, dr_cntlid) == 16);
static_assert(offsetof(driver_request, dr_resv_18) == 18);
static_assert(offsetof(driver_request, dr_sqe) == 64);
static_assert(offsetof(driver_request, dr_sqe) + offsetof(nvme_sqe, nsid) == 68);
static_assert(offsetof(driver_request, dr_sqe) + offsetof(nvme_sqe, cdw10) == 104);
static_assert(offsetof(driver_request, dr_sqe) + offsetof(nvme_sqe, cdw15) == 124);
static_assert(offsetof(driver_request, dr_data) == 128);
static_assert(offsetof(driver_request, dr_data_len) == 136);
static_assert(offsetof(driver_request, dr_resv_144) == 144);
static_assert(std::is_trivially_copyable_v<driver_request>);

struct nvme_regs {
    uint64_t nvme_reg_cap;
    uint32_t nvme_reg_vs;
    uint32_t nvme_reg_intms;
    uint32_t nvme_reg_intmc;
    uint32_t nvme_reg_cc;
    uint32_t nvme_reg_resv1;
    uint32_t nvme_reg_csts;
    uint32_t nvme_reg_nssr;
    uint32_t nvme_reg_aqa;
    uint64_t nvme_reg_asq;
    uint64_t nvme_reg_acq;
    uint32_t nvme_reg_cmbloc;
    uint32_t nvme_reg_cmbsz;
    uint32_t nvme_reg_bpinfo;
    uint32_t nvme_reg_bprsel;
    uint64_t nvme_reg_bpmbl;
    uint8_t nvme_reg_resv2[0x88 - 80];
    uint32_t nvme_reg_vv;
    uint8_t nvme_reg_resv3[4096 - 0x8c];
};
static_assert(sizeof(nvme_regs) == 4096);
static_assert(offsetof(nvme_regs, nvme_reg_csts) == 28);
static_assert(offsetof(nvme_regs, nvme_reg_bpmbl) == 72);
static_assert(offsetof(nvme_regs, nvme_reg_vv) == 0x88);
static_assert(std::is_trivially_copyable_v<nvme_regs>);

#define NVME_REGS_SIZE 4096
#define NVME_REGS_LEGACY_SIZE 80  // user clients below version 3

// CAP fields by their lowest bit; MPSMIN and MPSMAX are 4 bits wide.
constexpr unsigned NVME_CAP_MQES_SHIFT = 0;
constexpr unsigned NVME_CAP_CQR_SHIFT = 16;
constexpr unsigned NVME_CAP_TO_SHIFT = 24;
constexpr unsigned NVME_CAP_CSS_SHIFT = 37;
constexpr unsigned NVME_CAP_MPSMIN_SHIFT = 48;
constexpr unsigned NVME_CAP_MPSMAX_SHIFT = 52;
constexpr uint64_t NVME_CAP_MPS_MASK = 0xF;

// CAP.MPSMIN: bits 48-51.
constexpr unsigned nvme_cap_mpsmin(uint64_t cap)
{
    return static_cast<unsigned>(cap >> NVME_CAP_MPSMIN_SHIFT & NVME_CAP_MPS_MASK);
}

// Admin opcodes the pipeline and the device client send, and the stand-in device answers.
enum nvme_admin_opcode : uint8_t {
    NVME_OP_GET_LOG_PG = 0x02,
    NVME_OP_IDENTIFY = 0x06,
    NVME_OP_SETF = 0x09,
    NVME_OP_NSMGMT = 0x0D,
    NVME_OP_FWCM = 0x10,
    NVME_OP_FWDL = 0x11,
    NVME_OP_NSATDT = 0x15,
    NVME_OP_SEC_SEND = 0x81,
    NVME_OP_BLE = 0xCC,
    NVME_OP_TRACE = 0xCD,
    NVME_OP_LABEL = 0xD0,
    NVME_OP_HANDOFF = 0xD1,
    NVME_OP_JOB_KILL = 0xD4,
    NVME_OP_JOB_EXEC = 0xD5,
    NVME_OP_POOL = 0xE0,
    NVME_OP_ERASE = 0xE5,
    NVME_OP_AUTH = 0xE7,
    NVME_OP_SIGN = 0xEB,
    NVME_OP_FM_REPAIR = 0xEC,
    NVME_OP_RM_WRITE = 0xF1,
    NVME_OP_RM_READ = 0xF2,
    NVME_OP_PROJECT = 0xF5,
};

// The SEL field (CDW10 bits 0-3) of namespace management and of namespace attachment.
constexpr uint32_t NVME_SEL_MASK = 0xF;
enum nvme_nsmgmt_sel : uint32_t {
    NVME_NSMGMT_CREATE = 0,
    NVME_NSMGMT_DELETE = 1,
};
enum nvme_nsatdt_sel : uint32_t {
    NVME_NSATDT_ATTACH = 0,
    NVME_NSATDT_DETACH = 1,
};

// The port interest messages the driver sends its clients: an asynchronous device event (its
// argument the event) and a request to refresh the device.
constexpr uint32_t DRIVER_MESSAGE_AER = 0xE3FF8000;
constexpr uint32_t DRIVER_MESSAGE_REFRESH = 0xE3FF8001;
