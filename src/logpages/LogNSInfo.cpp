/*
 * Hands the whole page node to the map decoder, and encodes the resulting map under one named key.
 */
#include "logpages/LogNSInfo.h"

namespace quiven::json {

Result<LogNSInfo> Coder<LogNSInfo>::decode(const Node& n)
{
    LogNSInfo page;
    QV_TRY(page.nsinfos, decodeMapDroppingBad<NSInfo>(n));
    return page;
}

Value Coder<LogNSInfo>::encode(const LogNSInfo& page)
{
    ObjectWriter w;
    w.set("nsinfos", page.nsinfos);
    return w.take();
}

}  // namespace quiven::json
