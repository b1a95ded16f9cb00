// Functions shared inside the library (hidden from callers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "libdrel/drel.h"
#include "libdrel/drel_capsule.h"

inline constexpr uint32_t DREL_MIN_TRANSFER = 16384;
inline constexpr uint32_t DREL_RETRIES = 8;
inline constexpr uint16_t DREL_DEPTH = 8;
inline constexpr size_t DREL_PATH_MAX = 1024;
inline constexpr size_t DREL_MESSAGE_MAX = 512;

// Logs the formatted message (cut at 512 bytes) and leaves code in errno; a null format only
// returns the code. Returns code.
int drel_error(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The lengths of a command capsule and of the response read for it.
size_t drel_send_length(const drel_handle* handle, const drel_sqe* cmd, size_t data_len);
size_t drel_recv_length(const drel_handle* handle, const drel_sqe* cmd, size_t data_len);

// Numbers the command, marks it as a capsule and writes it with its data to the command area.
// Returns 0, EOVERFLOW (longer than the command area; nothing written), ENOMEM, EIO (no flush)
// or the system's write error.
int drel_send(drel_handle* handle, drel_sqe* cmd, const void* data, size_t data_len);

// Sends the command and reads its response into cqe (and data, for data from the device).
// *received (when given) tells whether a completion was read, even one that does not match.
// Returns 0, EBADMSG, EILSEQ, EIO, EOVERFLOW, ENOMEM or the system's error.
int drel_exec(drel_handle* handle, drel_sqe* cmd, drel_cqe* cqe, void* data, size_t data_len,
              bool* received = nullptr);

// Reads CC into *value. Returns 0 or EIO.
int drel_getp_cc(drel_handle* handle, uint32_t* value);
// The CC value, or all ones when it cannot be read.
uint32_t drel_getp_32(drel_handle* handle);
// Reads CAP into *value. Returns 0 or EIO.
int drel_getp_cap(drel_handle* handle, uint64_t* value);
// Writes CC. Without EN only the capsule is written. Returns 0 or an error code (EIO when the
// enabling write is not acknowledged).
int drel_setp_32(drel_handle* handle, uint32_t value);

// Disables the controller (best effort) and releases the handle. Returns the result of close.
int drel_shut(drel_handle* handle);

// The pause between attempts to read a response; tests replace it.
extern void (*drel_pause)(unsigned seconds);
