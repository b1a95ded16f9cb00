/*
 * Decoding takes the whole page object as the map of units; encoding puts that map under one
 * "frus" key.
 */
#include "logpages/LogFRU.h"

namespace quiven::json {

Result<LogFRU> Coder<LogFRU>::decode(const Node& n)
{
    QV_TRY(auto units, decodeMapDroppingBad<FRUInfo>(n));
    return LogFRU{std::move(units)};
}

Value Coder<LogFRU>::encode(const LogFRU& page)
{
    ObjectWriter w;
    w.set("frus", page.frus);
    return w.take();
}

}  // namespace quiven::json
