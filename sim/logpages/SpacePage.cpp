// "space": capacity in bytes. A device of several SSDs keeps one SSD's worth for parity; the
// containers take what they are sized to; `lfmax` is the free space in whole blocks of each
// LBA format.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

namespace sim {

static PageJson buildSpace(CommandContext& ctx)
{
    const Device& d = ctx.device;
    const auto [size, parity, used, free] = d.space();
    PageJson lfmax = PageJson::array();
    if (d.lbaFormats.empty())
        lfmax.push_back(free / 4096 * 4096);
    for (const auto& f : d.lbaFormats) {
        // A format whose blocks do not fit 64 bits has room for none.
        const uint64_t bs = f.lbads < 64 ? uint64_t{1} << f.lbads : 0;
        lfmax.push_back(bs ? free / bs * bs : 0);
    }
    return {{"size", size}, {"free", free}, {"used", used}, {"data", used}, {"parity", parity}, {"other", 0},
            {"lfmax", std::move(lfmax)}};
}

LogPageResult spacePage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, DRIVER_LID_SPACE, offset, length, buildSpace);
}

}  // namespace sim
