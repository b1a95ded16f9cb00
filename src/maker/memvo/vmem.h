// libmemvo: the heap every block of the C-style libraries comes from. Frees are sized: the caller
// gives back the exact size it asked for. Builds with assertions (Debug, RelWithDebInfo) check that
// size and stop the process with a message when it is wrong, so every caller's sizes are tested.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct vmem vmem;

// Allocation flag: the caller uses the block without a check. Such a call never returns null; when
// memory is exhausted it stops the process with a message.
#define VMEM_NOFAIL 1

// The process-wide heap; every call passes it first.
extern vmem* vmem_heap;

// A block of size bytes (a distinct block for size 0), aligned to 16 bytes.
// Returns null when memory is exhausted and flags lacks VMEM_NOFAIL.
void* vmem_alloc(vmem* heap, size_t size, int flags);

// As vmem_alloc, zero-filled.
void* vmem_zalloc(vmem* heap, size_t size, int flags);

// A zero-filled block aligned to align bytes (a power of two; 16 is used when it is smaller).
// reserved1 and reserved2 must be 0. Returns null on exhaustion or a bad alignment (never stops).
void* vmem_zxalloc(vmem* heap, size_t size, size_t align, int reserved1, int reserved2);

// Takes back a block; size is the size it was allocated with. A null block is ignored.
void vmem_free(vmem* heap, void* block, size_t size);

// A NUL-terminated copy of text; null for a null text. Returns null when memory is exhausted and
// flags lacks VMEM_NOFAIL.
char* vmem_strdup(vmem* heap, const char* text, int flags);

// A copy of at most length bytes of text, NUL-terminated; null for a null text or as vmem_strdup.
char* vmem_strndup(vmem* heap, const char* text, size_t length, int flags);

// Frees a copy made by vmem_strdup or vmem_strndup (or any block of strlen + 1 bytes); null is
// ignored.
void vmem_strfree(vmem* heap, char* text);

// Fault injection for tests of the callers' failure paths: after skip further allocations of at
// least min_bytes, the next such one fails as exhaustion would (a VMEM_NOFAIL one stops the
// process); later ones succeed again. min_bytes 0 cancels a failure still to come.
void vmem_fail_once(size_t min_bytes, unsigned skip);
