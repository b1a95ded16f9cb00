// Text views of the controller's standard NVMe data: the register block, the Identify data and
// the identifier lists, one "name=value" line per field. Each reads only the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The register table and the decoded fields of CAP, VS, CC, CSTS, AQA, CMBLOC, CMBSZ and VV, on
// stream. Only registers that lie wholly inside the size bytes are printed (an 80-byte block of a
// version-2 user client has no VV). Returns 0, EBADMSG when the block is shorter than the 144
// bytes of the full record (what it holds is still printed), or EINVAL for a null block.
int nvme_regs_dump(const void* regs, size_t size, FILE* stream);

// "ctlr." lines of the Identify Controller data on standard output; page_size is the memory page
// size in bytes that scales MDTS. Returns 0, or EBADMSG after "truncated identify data\n" on
// standard error when size is below 4096 (nothing else is printed).
int nvme_identify_ctrl_dump(const void* ignored, const void* data, size_t size, uint64_t page_size);

// "ns." lines of the Identify Namespace data on standard output. Returns as
// nvme_identify_ctrl_dump.
int nvme_identify_ns_dump(const void* ignored, const void* data, size_t size);

// "nsid=%d" for each 32-bit / "cntlid=%u" for each 16-bit id of a list of size bytes, until the
// first 0 or the last whole entry, on standard output.
void nvme_nsid_list_dump(const void* list, size_t size);
void nvme_cntlid_list_dump(const void* list, size_t size);
