// Small pieces the public commands of the handoff, job, firmware and maintenance families share:
// the record's connection and port in connection form, stage masks, text copies, and the page
// that carries a text or a file's bytes.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "driver/driver_op.h"

// The connection form of a command: {0, connection} and {0, controller id}.
inline driver_con driver_con_of(uint32_t con) { return {0, con}; }
inline driver_port driver_port_of(uint16_t cntlid) { return {0, cntlid}; }

// The stage mask of the given stages plus driver_done.
inline uint64_t driver_stage_mask(std::initializer_list<unsigned> stages)
{
    uint64_t mask = driver_bit(DRIVER_DONE);
    for (unsigned s : stages)
        mask |= driver_bit(s);
    return mask;
}

// The page that carries a command's text or document to the device.
inline constexpr uint64_t DRIVER_PAGE = 4096;

// The virtual-memory page size of this host.
uint64_t driver_page_size();

// len rounded up to whole pages.
uint64_t driver_page_round(uint64_t len);

// Copies text into *out (an absent text stays absent). Returns false when memory is short.
bool driver_dup_text(char** out, const char* text);

// Copies text into *out (an absent text stays absent). Returns 0, or ENOMEM after logging.
int driver_copy_text(char** out, const char* text, const char* what);

// Opens path read-only into da_fd and puts its size into *size. Returns 0, or the errno of the
// open or size query, or ENODATA for an empty file (the file is then closed again).
int driver_open_nonempty(driver_op* da, const char* path, uint64_t* size);

// Allocates a page for da_identify-style stage 1 when dp_mdts is 0: a zero-filled 4096-byte
// da_dst_buf owned by the record, and the stage bit. Returns 0 or ENOMEM.
int driver_need_mdts(driver_op* da);
