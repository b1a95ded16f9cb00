// A whole page of the stand-in device, read through its admin commands as the device client
// reads it: in pieces until a short one.
#pragma once

#include "sim/commands/AdminTable.h"
#include "sim/logpages/LogPageTable.h"

#include <optional>
#include <string>

namespace standin {

// None when the device refuses a piece.
inline std::optional<std::string> readPage(sim::World& world, sim::Device& d, sim::LogPageCache& cache,
                                                  uint8_t lid, uint32_t chunk = 256)
{
    std::string text;
    for (uint64_t off = 0;; off += chunk) {
        nvme_sqe sqe{};
        sqe.opcode = NVME_OP_GET_LOG_PG;
        sqe.cdw10 = lid | (chunk / 4 - 1) << 16;
        sqe.cdw12 = static_cast<uint32_t>(off);
        sqe.cdw13 = static_cast<uint32_t>(off >> 32);
        sim::CommandContext ctx{world, d, d.controllers.at(0), sqe, {}, chunk, {}, &cache};
        auto r = sim::runAdmin(ctx);
        if (r.status != sim::nvme::kSuccess)
            return std::nullopt;
        text.append(ctx.out.begin(), ctx.out.end());
        if (r.cdw0 < chunk)
            return text;
    }
}

}  // namespace standin
