// The words the user reads about a fault: its information, impact and action texts by language
// and its links, from the message file of its event among the application's resources
// ("fm/msgs/<event>.json"), with the fault's own values in the texts' ${name} placeholders.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "faults/FaultInfo.h"
#include "security/JSONCoders.h"

namespace quiven {

struct FaultMessage {
    using Texts = std::map<std::string, std::string>;  // language code -> text

    std::optional<std::string> event_type;  // the event the file is for
    std::optional<Texts> info;
    std::optional<Texts> impact;
    std::optional<Texts> action;
    std::optional<std::vector<Texts>> urls;  // the fault window opens "url" of the first entry

    // The message of the fault's event with the fault's values filled in; none when the fault
    // has no event, the event names no file (also when it is no plain file name: it holds "/",
    // "\", "..", a NUL or begins with "."), the file is unreadable or no valid message (both
    // logged), or the file is for another event. A text whose placeholder the fault cannot fill
    // is the empty text. The file is read afresh on every call.
    static std::optional<FaultMessage> load(const FaultInfo& fault);

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("event_type", s.event_type);
        v("info", s.info);
        v("impact", s.impact);
        v("action", s.action);
        v("urls", s.urls);
    }
};

}  // namespace quiven

// Each key read when present and not null, a value of the wrong kind failing the whole file;
// other keys ignored. Written: the present fields only.
template <>
struct quiven::json::Coder<quiven::FaultMessage> : OptionalFieldsCoder<quiven::FaultMessage> {};
