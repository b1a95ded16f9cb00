// Composition of 16-byte device GUIDs (device byte order) field by field:
//   A = bytes 0-3 (32-bit), B = bytes 4-7 (32-bit), C = bytes 8-10 (24-bit company identifier),
//   D = bytes 11-15 (40-bit); all little-endian. Times count on the device time base.
#pragma once

#include <cstddef>
#include <cstdint>

// The device time base: 2018-01-12 22:12:00 UTC in Unix seconds.
#define DEVICE_TIME_BASE 1515795120LL

enum guid_kind {
    GUID_SERIAL = 0,          // A all ones, B the next serial number (from 1), C company, D all ones
    GUID_CREATED = 1,         // A = seconds since the base (at least the source's A), B C kept, D 0
    GUID_ELAPSED = 2,         // A B C kept, D = milliseconds since base + source A
    GUID_FROM_BYTES = 3,      // data fills bytes 0-7, 11-12, 14-15; C kept (company without source)
    GUID_ELAPSED_ID = 4,      // A = first four data bytes, B C kept, D as GUID_ELAPSED
};

// The company identifier composed GUIDs carry when no source gives one.
uint32_t guid_company_id();

// Fills out from the source GUID (null: all zero fields, company identifier for kind 3) by kind;
// any other kind composes a serial GUID. data may be null when length is 0.
void guid_make(uint8_t* out, const uint8_t* src, int kind, const void* data, size_t length);
