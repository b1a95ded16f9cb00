// Layouts carried through the channel file: the NVMe submission and completion queue entries and
// the fabrics commands the library itself sends. Little-endian, as NVMe defines them; the device
// side of the channel uses the same definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Submission queue entry, 64 bytes.
struct drel_sqe {
    uint8_t opcode;              // 0
    uint8_t flags;               // 1: FUSE in bits 1-0, PSDT in bits 7-6
    uint16_t cid;                // 2-3
    uint32_t nsid;               // 4-7; for fabrics commands byte 4 is the command type
    uint32_t cdw2;               // 8-11
    uint32_t cdw3;               // 12-15
    uint64_t mptr;               // 16-23
    uint64_t sgl_addr;           // 24-31
    uint32_t sgl_length;         // 32-35
    uint8_t sgl_reserved_36[3];  // 36-38
    uint8_t sgl_id;              // 39
    uint32_t cdw10;              // 40-43
    uint32_t cdw11;              // 44-47
    uint32_t cdw12;              // 48-51
    uint32_t cdw13;              // 52-55
    uint32_t cdw14;              // 56-59
    uint32_t cdw15;              // 60-63
};
static_assert(sizeof(drel_sqe) == 64);
static_assert(offsetof(drel_sqe, sgl_id) == 39 && offsetof(drel_sqe, cdw10) == 40);
static_assert(std::is_trivially_copyable_v<drel_sqe>);

// Completion queue entry, 16 bytes.
struct drel_cqe {
    uint32_t ioe_dw0;     // 0-3
    uint32_t ioe_dw1;     // 4-7
    uint16_t ioe_sqhd;    // 8-9
    uint16_t ioe_sqid;    // 10-11
    uint16_t ioe_cid;     // 12-13
    uint16_t ioe_status;  // 14-15: phase bit 0, SC bits 8-1, SCT bits 11-9, flags 15-12
};
static_assert(sizeof(drel_cqe) == 16);
static_assert(std::is_trivially_copyable_v<drel_cqe>);

inline constexpr uint8_t DREL_OPC_FABRICS = 0x7f;
inline constexpr uint8_t DREL_FCTYPE_PROPERTY_SET = 0x00;
inline constexpr uint8_t DREL_FCTYPE_CONNECT = 0x01;
inline constexpr uint8_t DREL_FCTYPE_PROPERTY_GET = 0x04;

inline constexpr uint32_t DREL_CAPSULE_MARK = 0xd0ffd1e7;  // command dword 2 of every capsule
inline constexpr uint8_t DREL_PSDT_SGL = 0x40;               // PSDT 01b in bits 7-6 of the flags
inline constexpr uint8_t DREL_PSDT_MASK = 0xc0;
inline constexpr uint8_t DREL_SGL_DATA_BLOCK_OFFSET = 0x01;  // SGL identifier

inline constexpr uint32_t DREL_PROP_CAP = 0x00;  // 8 bytes
inline constexpr uint32_t DREL_PROP_VS = 0x08;   // 4 bytes
inline constexpr uint32_t DREL_PROP_CC = 0x14;   // 4 bytes
inline constexpr uint32_t DREL_PROP_CSTS = 0x1c; // 4 bytes

inline constexpr size_t DREL_CONNECT_DATA = 1024;

// Transfer direction, from bits 1-0 of the opcode (of the fabrics command type for fabrics).
inline constexpr unsigned DREL_DIR_TO_DEVICE = 1;
inline constexpr unsigned DREL_DIR_FROM_DEVICE = 2;

constexpr uint8_t drel_sqe_fctype(const drel_sqe& sqe) { return static_cast<uint8_t>(sqe.nsid & 0xff); }

constexpr unsigned drel_sqe_direction(const drel_sqe& sqe)
{
    return (sqe.opcode == DREL_OPC_FABRICS ? drel_sqe_fctype(sqe) : sqe.opcode) & 0x3u;
}

// Fabrics fields: Connect record format and queue id in dword 10, queue size in dword 11;
// property attributes in byte 40, property offset in dword 11, value in dwords 12-13.
constexpr uint16_t drel_connect_qid(const drel_sqe& sqe) { return static_cast<uint16_t>(sqe.cdw10 >> 16); }
constexpr uint16_t drel_connect_sqsize(const drel_sqe& sqe) { return static_cast<uint16_t>(sqe.cdw11 & 0xffff); }
constexpr bool drel_property_is_8_bytes(const drel_sqe& sqe) { return (sqe.cdw10 & 0x7) == 1; }
constexpr uint32_t drel_property_offset(const drel_sqe& sqe) { return sqe.cdw11; }
constexpr uint64_t drel_property_value(const drel_sqe& sqe) { return (uint64_t(sqe.cdw13) << 32) | sqe.cdw12; }

// Completion status fields.
constexpr uint8_t drel_status_sc(uint16_t status) { return static_cast<uint8_t>((status >> 1) & 0xff); }
constexpr uint8_t drel_status_sct(uint16_t status) { return static_cast<uint8_t>((status >> 9) & 0x7); }
constexpr bool drel_status_failed(uint16_t status) { return (status & 0x0ffe) != 0; }
constexpr uint16_t drel_status_make(uint8_t sct, uint8_t sc) { return static_cast<uint16_t>(((sct & 0x7) << 9) | (sc << 1)); }

// Controller configuration (CC) and capabilities (CAP) fields.
inline constexpr uint32_t DREL_CC_EN = 1u << 0;
inline constexpr uint32_t DREL_CC_KEEP = 0xff00000e;  // reserved bits kept from the old value
constexpr uint32_t drel_cc_mps(uint32_t mps) { return (mps & 0xf) << 7; }
constexpr uint32_t drel_cc_iosqes(uint32_t v) { return (v & 0xf) << 16; }
constexpr uint32_t drel_cc_iocqes(uint32_t v) { return (v & 0xf) << 20; }
constexpr uint32_t drel_cap_mpsmin(uint64_t cap) { return static_cast<uint32_t>((cap >> 48) & 0xf); }
