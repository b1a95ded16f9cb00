// Texts of NVMe completion statuses. A status field is 16 bits: status code (SC) in bits 1-8 and
// status code type (SCT) in bits 9-11; bit 0 and bits 12-15 take no part.
#pragma once

#include <cstdint>

// Success, and the status this library reports for failures of its own (SCT 7, SC 5).
#define NVME_STATUS_SUCCESS 0x0000
#define NVME_STATUS_APP_ERROR 0x0e0a

constexpr uint8_t nvme_status_sc(uint16_t status) { return static_cast<uint8_t>((status >> 1) & 0xFF); }
constexpr uint8_t nvme_status_sct(uint16_t status) { return static_cast<uint8_t>((status >> 9) & 0x7); }
// True when SC or SCT is nonzero.
constexpr bool nvme_status_is_error(uint16_t status) { return nvme_status_sc(status) || nvme_status_sct(status); }

// Text tables indexed by SC (256 entries, null where a code has no text); nvme_sct is indexed by
// SCT and null for the types without texts (3-6).
extern const char* const* const nvme_sct_GENERIC;
extern const char* const* const nvme_sct_COMMAND;
extern const char* const* const nvme_sct_MEDIA;
extern const char* const* const nvme_sct_VENDOR;
extern const char* const* const nvme_sct[8];

// The text of a status; "unknown" when SCT is 8 or more or the code has no text. Never fails.
const char* nvme_status_strerror(uint8_t sct, uint8_t sc);

// The name of the command in a 64-byte submission queue entry: from the I/O table when io is set,
// else the fabrics table (by the command type, byte 4) for opcode 0x7F, else the admin table.
// Returns null for an unnamed command (or a null entry).
const char* nvme_opcode_name(bool io, const void* entry);
// The name of an admin opcode as the logs show it (the admin table above); null when unnamed.
const char* nvme_admin_opcode_name(uint8_t opcode);
