// The device's fault-management page ("fm"): every fault the device reports, under the
// device's own key for it. The faults manager keeps the host's faults in the same form.
#pragma once

#include "faults/FaultCoding.h"

namespace quiven {

struct LogFaultManagement {
    // The key of one member of the page.
    using FaultNameKey = CodingKey;

    FaultDictionary faults;
};

}  // namespace quiven

// Decodes from the page form, faults at the top level: a member that is no valid fault is left
// out without a word, and only a page that is not a JSON object fails. Encodes as
// {"faults": {...}}, one level deeper, the form a diagnostic capture stores; that form read as a
// page is a page with one member "faults", not the faults written.
template <>
struct quiven::json::Coder<quiven::LogFaultManagement> {
    static Result<quiven::LogFaultManagement> decode(const Node& n);
    static Value encode(const quiven::LogFaultManagement& page);
};
