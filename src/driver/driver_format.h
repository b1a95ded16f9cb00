// Bounded formatting and formatting onto a libmemvo heap.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "maker/memvo/vmem.h"

// vsnprintf: returns the length of the full text (negative on an encoding error).
int driver_vsnprintf(char* buf, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
int driver_snprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A new zero-filled heap text of length + 1 bytes (1 byte when the length is 0 or the format
// fails) holding the formatted text; free it with vmem_strfree or vmem_free and length + 1.
// Returns null when the allocation fails (only without VMEM_NOFAIL in flags).
char* driver_vasprintf(vmem* heap, int flags, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
char* driver_asprintf(vmem* heap, int flags, const char* format, ...) __attribute__((format(printf, 3, 4)));
