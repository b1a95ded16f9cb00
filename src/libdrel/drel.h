/*
 * libdrel: NVMe admin commands to a device through the hidden channel file ".qvn.drel" at the
 * root of one of its mounted volumes. The first half of the file takes a command capsule (the
 * 64-byte submission queue entry and any data for the device), the second half holds the response
 * capsule (the 16-byte completion and any data from the device).
 *
 * Codes are errno values, 0 for success; every failure is logged once and also left in errno.
 * A handle belongs to one thread at a time.
 */
#ifndef LIBDREL_DREL_H
#define LIBDREL_DREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DREL_EXPORT __attribute__((visibility("default")))

/* Name of the channel file at the root of a mounted volume. */
#define DREL_CHANNEL_NAME ".qvn.drel"

/* The channel record. The caller provides the storage; drel_init clears and fills it. */
typedef struct drel_handle {
    uint32_t dh_bsize;   /* block size of the channel's file system */
    uint32_t dh_minxfer; /* smallest transfer, 16384 bytes */
    uint32_t dh_retries; /* attempts to read a response, 8 */
    uint64_t dh_rxoff;   /* offset of the response area: half the file's size */
    uint16_t dh_depth;   /* queue depth, 8 */
    uint16_t dh_cid;     /* capsules written so far, wrapping at 65536 */
    int dh_fd;           /* descriptor of the channel file */
    char* dh_path;       /* the channel file's path */
} drel_handle;

/*
 * Opens the channel file below mount, connects and enables the controller.
 * Returns 0 (open and enabled), ENOENT (nothing was opened), ENAMETOOLONG (the channel path does
 * not fit; nothing was opened), ENODEV (Connect failed; the channel is already shut again) or EIO
 * (the controller could not be enabled; the channel is open and the caller ends it with drel_fini).
 */
DREL_EXPORT int drel_init(const char* mount, drel_handle* handle);

/*
 * Sends one 64-byte command (changed in place: command id, data pointer and capsule mark) with
 * data_len bytes of data, read for data to the device and written for data from it.
 * Returns 0, ENODATA (no command or cmd_len other than 64; nothing written), EIO (the completion
 * carries an error status, a short response or no flush), EBADMSG (wrong queue id), EILSEQ (wrong
 * command id), EOVERFLOW (capsule longer than half the file), ENOMEM, or the system's error from
 * writing the capsule or reading the response.
 */
DREL_EXPORT int drel_cmd_exec(drel_handle* handle, void* cmd, size_t cmd_len, void* data, size_t data_len);

/*
 * Disables the controller and closes the channel. Returns 0 for a null handle, otherwise the
 * result of closing the file (0, or -1 with errno set).
 */
DREL_EXPORT int drel_fini(drel_handle* handle);

/* The text of an NVMe status (status code type, status code); "unknown" when there is none. */
DREL_EXPORT const char* nvme_status_strerror(uint8_t sct, uint8_t sc);

/* "@(#)PROGRAM:libdrel  PROJECT:libdrel-1" and a line feed, and the number 1.0. */
DREL_EXPORT extern const unsigned char libdrelVersionString[];
DREL_EXPORT extern const double libdrelVersionNumber;

#ifdef __cplusplus
}
#endif

#endif
