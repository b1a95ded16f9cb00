// Layouts of the records the device hands back in log pages and diagnostic buffers. All are
// little-endian; text areas are NUL-terminated when the device is well behaved, and the readers
// never rely on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// NVMe Error Information log entry.
struct nvme_error_log_entry {
    uint64_t error_count;  // 0 ends the log
    uint16_t sqid;
    uint16_t cid;
    uint16_t status;       // SC bits 1-8, SCT bits 9-11
    uint16_t param_loc;    // byte bits 0-7, bit bits 8-10
    uint64_t lba;
    uint32_t nsid;
    uint8_t vsia;
    uint8_t resv29[3];
    uint8_t opcode;        // of the failed command
    uint8_t resv33[31];
};
static_assert(sizeof(nvme_error_log_entry) == 64);
static_assert(offsetof(nvme_error_log_entry, opcode) == 32);

// One record of the controller's I/O trace.
struct nvme_trace_record {
    uint64_t ior_hrtime;   // 0 ends the trace
    uint16_t ior_pid;
    uint16_t ior_qid;
    uint16_t ior_cid;
    uint8_t ior_opc;
    uint8_t resv15;
    uint16_t ior_status;   // bit 15 flag, SCT bits 12-14, SC bits 4-11
    uint16_t resv18;
    uint32_t ior_nsid;
    uint32_t ior_cdw[6];
};
static_assert(sizeof(nvme_trace_record) == 48);

constexpr unsigned nvme_trace_flag(uint16_t s) { return s >> 15; }
constexpr uint8_t nvme_trace_sct(uint16_t s) { return (s >> 12) & 7; }
constexpr uint8_t nvme_trace_sc(uint16_t s) { return (s >> 4) & 0xFF; }

// Header of a device message log entry; the message follows, and the next entry starts
// 32 + los_len bytes on, rounded up to 32. Sequence number and length both 0 end the log.
struct device_log_header {
    uint64_t los_seq;
    uint64_t los_tod;  // microseconds since 1970
    uint8_t los_fac;
    uint8_t los_pri;
    uint8_t los_cpu;
    uint8_t resv19;
    int32_t los_pid;
    int32_t los_err;
    uint32_t los_len;
};
static_assert(sizeof(device_log_header) == 32);
#define DEVICE_LOG_ALIGN 32

// Flash fault table entry: bits 17-63 a flash address without its byte field, bits 0-15 the
// media flags. All of them 0 ends the table.
#define PA_FAULT_PA_MASK (~((uint64_t(1) << 17) - 1))
#define PA_FAULT_FLAGS_MASK 0xFFFFu

// NVMe SMART / Health Information log page.
struct nvme_smart_log {
    uint8_t critical_warning;
    uint8_t composite_temp[2];  // kelvin, unaligned
    uint8_t avail_spare;
    uint8_t spare_thresh;
    uint8_t percent_used;
    uint8_t resv6[194];
    uint16_t temp_sensor[8];  // kelvin
    uint8_t resv216[296];
};
static_assert(sizeof(nvme_smart_log) == 512);
static_assert(offsetof(nvme_smart_log, temp_sensor) == 200);

// A port's binding in a container table entry.
struct nt_port_entry {
    uint8_t ntp_host[16];  // device order
    char ntp_path[48];
};
static_assert(sizeof(nt_port_entry) == 64);

// A container's key record.
struct nt_key_entry {
    uint32_t nk_bver;
    uint32_t nk_tver;
    uint8_t nk_digests[256];
    uint8_t nk_blob[1024];
};
static_assert(sizeof(nt_key_entry) == 1288);

// The device's container table entry.
struct nt_entry {
    uint8_t nt_version;
    uint8_t nt_lbaf;
    uint8_t nt_pwd;
    uint8_t nt_flags;
    uint32_t nt_nsid;
    uint64_t nt_lsize;
    uint64_t nt_ctime;
    uint64_t nt_mtime;
    uint8_t nt_nguid[16];  // device order
    uint8_t nt_dguid[16];  // device order
    nt_port_entry nt_port[8];
    nt_key_entry nt_key;
    char nt_name[64];
    uint8_t nt_project[16];  // device order
};
static_assert(offsetof(nt_entry, nt_port) == 64);
static_assert(offsetof(nt_entry, nt_key) == 576);
static_assert(offsetof(nt_entry, nt_name) == 1864);
static_assert(offsetof(nt_entry, nt_project) == 1928);
static_assert(sizeof(nt_entry) == 1944);

// One submitted command as the host keeps it: the submission entry, its completion and the
// queue it ran on.
struct nvme_cmd_owner {
    const char* name;
};
struct nvme_cmd_queue {
    uint16_t qid;
    const nvme_cmd_owner* owner;
};
struct nvme_cmd_record {
    uint8_t sqe[64];
    uint8_t cqe[16];  // status in the 16 bits at byte 14
    uint8_t resv80[16];
    const nvme_cmd_queue* queue;
};
static_assert(offsetof(nvme_cmd_record, queue) == 96);

static_assert(std::is_trivially_copyable_v<nvme_error_log_entry> && std::is_trivially_copyable_v<nvme_trace_record> &&
              std::is_trivially_copyable_v<device_log_header> && std::is_trivially_copyable_v<nt_entry>);
