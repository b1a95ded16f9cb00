// Names of the device's asynchronous events. An event code is the asynchronous event type shifted
// left by 8 plus the event information byte (type in bits 0-2, information in bits 8-15 of the
// Asynchronous Event Request completion's dword 0).
#pragma once

#include <cstdint>

// The event's stable dotted key ("aer.qvn.job.update"); for an unlisted code its lower-case
// hexadecimal text with at least three digits, in a buffer of the calling thread that its next
// such call overwrites. Never null; safe to call from several threads at once.
const char* aer_event_name(uint32_t code);

// The event's English text, or "unknown" for an unlisted code.
const char* aer_event_text(uint32_t code);
