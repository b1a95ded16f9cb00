// The JSON forms of the fault records, apart from the records themselves so that code that only
// holds or checks faults does not take in the JSON helper.
#pragma once

#include "faults/FaultEventName.h"
#include "faults/FaultInfo.h"
#include "faults/FaultPriority.h"
#include "security/JSONCoders.h"

// A JSON text holding one of the three raw values.
template <>
struct quiven::json::Coder<quiven::FaultPriority>
    : RawTextCoder<quiven::FaultPriority, quiven::faultPriorityFromRawValue, quiven::rawValue> {};

// A JSON text holding one of the raw values; any other text fails.
template <>
struct quiven::json::Coder<quiven::FaultEventName>
    : RawTextCoder<quiven::FaultEventName, quiven::faultEventNameFromRawValue, quiven::rawValue> {};

// Every key read when present and not null; a value of the wrong kind, a "prio" other than the
// three raw values or a "ts" that is no date-time fails the record; other keys are ignored.
// Written: the present fields only.
template <>
struct quiven::json::Coder<quiven::FaultInfo> : OptionalFieldsCoder<quiven::FaultInfo> {};
