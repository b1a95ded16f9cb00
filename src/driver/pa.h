// Flash physical addresses (PA): 64-bit words packing seven fields, lowest first:
//   byte 17 bits @0, page 15 @17, block 15 @32, plane 4 @47, lun 4 @51, ce 4 @55, channel 5 @59.
// Bits 0-50 are the offset within a LUN, bits 51-63 select the LUN. A step PA says how far each
// field advances (0: it does not move), a limit PA gives per field the first value out of range,
// and a geometry PA carries the number of chip enables and LUNs in its ce and lun fields.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    PA_BYTE = 0,
    PA_PAGE = 1,
    PA_BLOCK = 2,
    PA_PLANE = 3,
    PA_LUN = 4,
    PA_CE = 5,
    PA_CHANNEL = 6,
    PA_FIELDS = 7,
};

#define PA_LUN_SHIFT 51
#define PA_OFFSET_MASK ((uint64_t(1) << PA_LUN_SHIFT) - 1)

// Width, lowest bit and name of a field (index 0-6).
unsigned pa_field_width(int field);
unsigned pa_field_shift(int field);
const char* pa_field_name(int field);
// The largest value a field holds.
uint64_t pa_field_max(int field);

uint64_t pa_get(const uint64_t* pa, int field);
// Replaces the field by value cut to the field's width; returns the new PA.
uint64_t pa_set(uint64_t* pa, int field, uint64_t value);

// Adds n to / subtracts n from every field, each wrapping within its width.
uint64_t pa_add(uint64_t pa, uint64_t n);
uint64_t pa_sub(uint64_t pa, uint64_t n);
// Field-wise minimum / maximum.
uint64_t pa_min(uint64_t a, uint64_t b);
uint64_t pa_max(uint64_t a, uint64_t b);
// Replaces the fields first..last of *pa by the field-wise minimum / maximum with b.
void pa_min_fields(uint64_t* pa, uint64_t b, int first, int last);
void pa_max_fields(uint64_t* pa, uint64_t b, int first, int last);

// Writes channel:ce:lun:plane:block:page:byte in decimal, cut to size (NUL-terminated when size
// is nonzero). Returns the length the whole text needs.
int pa_format(uint64_t pa, char* buf, size_t size);
// Parses the text form; numbers in base 0 (decimal, 0x hex, leading 0 octal), missing trailing
// fields read as 0. A field not below its limit (from limit, or the field's largest value when
// limit is null) is refused. Returns 0, or -1 after a message (EINVAL, EOVERFLOW); *out is 0 then.
int pa_parse(uint64_t* out, const uint64_t* limit, const char* text);

// The product of the seven fields.
uint64_t pa_count(uint64_t pa);
// True when some field with a nonzero step is below its limit.
bool pa_any_below(uint64_t pos, uint64_t step, uint64_t limit);
// The number of positions from pos to limit with step; 0 when no field moves.
uint64_t pa_steps(uint64_t pos, uint64_t step, uint64_t limit);
// Advances *pos like an odometer, byte field first. Returns 0, or nonzero (with *pos = limit)
// when the range is exhausted.
int pa_next(uint64_t* pos, uint64_t step, uint64_t limit);

// Some field of a greater / greater or equal; every field of a less / less or equal than b's.
bool pa_any_gt(uint64_t a, uint64_t b);
bool pa_any_ge(uint64_t a, uint64_t b);
bool pa_all_lt(uint64_t a, uint64_t b);
bool pa_all_le(uint64_t a, uint64_t b);
// -1, 0 or 1 comparing from channel down to byte / down to block / down to lun.
int pa_compare(uint64_t a, uint64_t b);
int pa_compare_block(uint64_t a, uint64_t b);
int pa_compare_lun(uint64_t a, uint64_t b);
// The highest bit in fields first..last where a and b differ: its position when a has it set,
// minus its position when b has it, 0 when they agree (and when only the range's bit 0 differs).
int pa_diff_bit(uint64_t a, uint64_t b, int first, int last);

// (channel x g.ce + ce) x g.lun + lun.
uint64_t pa_lun_index(uint64_t pa, uint64_t geometry);
// A PA with channel, ce and lun of the linear LUN number; 0 after an EINVAL message when the
// geometry has no chip enables or no LUNs.
uint64_t pa_from_lun_index(uint64_t index, uint64_t geometry);
// Bits 0-50 / the LUN bits of lun with the offset bits of offset.
uint64_t pa_offset(uint64_t pa);
uint64_t pa_with_offset(uint64_t lun, uint64_t offset);

// Media flags kept per flash location (bit 0 first): FBB EOL CIO DIO URE UWE UEE UDC CRE CWE CEE
// CDC NVL; bits 13-15 have no name.
// With no buffer (or size 0): the name of the lowest set flag, or null when there is none or it
// has no name. Otherwise writes the names of the set flags joined by "," (",%04x" of the bit's
// value for an unnamed bit) while room is left, always NUL-terminated, and returns the text
// (buf itself for an empty set).
const char* media_flags_format(uint16_t flags, char* buf, size_t size);
