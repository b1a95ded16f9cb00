/*
 * Maps each driver kind to its text and back. Parsing compares the whole text with rawValue of
 * each kind, so a longer text such as "quiven-linux-2" gives none, although it starts with a known
 * one.
 */
#include "logpages/CtlrPortDriverPrefix.h"

namespace quiven {

std::string_view rawValue(CtlrPortDriverPrefix kind)
{
    switch (kind) {
    case CtlrPortDriverPrefix::macOS: return "quiven-macOS";
    case CtlrPortDriverPrefix::windows: return "quiven-windows";
    case CtlrPortDriverPrefix::linux: return "quiven-linux";
    }
    return {};
}

std::optional<CtlrPortDriverPrefix> ctlrPortDriverPrefixFromRawValue(std::string_view text)
{
    for (auto kind : {CtlrPortDriverPrefix::macOS, CtlrPortDriverPrefix::windows, CtlrPortDriverPrefix::linux})
        if (rawValue(kind) == text)
            return kind;
    return std::nullopt;
}

}  // namespace quiven
