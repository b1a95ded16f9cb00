/*
 * Sends NVMe admin commands to one simulated device and hands back the raw bytes and status. The
 * harness starts with the object and answers control requests at once, but open() has to come
 * before identify(), logPage() and registers(), which use the client it creates. Opening again
 * replaces that client.
 */
#include "StandardReader.h"

#include "DeviceClient.h"
#include "sim/server/Harness.h"

#include <algorithm>

struct StandardReader::Parts {
    // Members are destroyed in reverse order, so the client goes before the harness.
    std::unique_ptr<sim::Harness> harness = sim::Harness::start();
    std::unique_ptr<DeviceClient> client;
};

StandardReader::StandardReader() : parts_(std::make_unique<Parts>()) {}
StandardReader::~StandardReader() = default;

nlohmann::json StandardReader::state() { return parts_->harness->control({{"op", "state"}}); }

nlohmann::json StandardReader::scenarioDevice(const std::string& fguid)
{
    const auto scenario = sim::loadScenario(sim::scenarioPath());
    for (const auto& d : scenario["devices"])
        if (d.value("fguid", "") == fguid)
            return d;
    return nullptr;
}

bool StandardReader::open(const std::string& fguid)
{
    parts_->client = std::make_unique<DeviceClient>(fguid);
    return parts_->client->ok();
}

StandardReader::Answer StandardReader::identify(uint16_t cntlid, uint8_t cns, uint32_t nsid)
{
    nvme_sqe sqe{};
    sqe.opcode = NVME_OP_IDENTIFY;
    sqe.nsid = nsid;
    sqe.cdw10 = cns;
    Answer a;
    a.data.resize(4096);
    if (auto c = parts_->client->admin(cntlid, sqe, a.data))
        a.status = c->status;
    return a;
}

StandardReader::Answer StandardReader::logPage(uint16_t cntlid, uint8_t lid, uint32_t bytes, uint64_t bufferBytes)
{
    nvme_sqe sqe{};
    sqe.opcode = NVME_OP_GET_LOG_PG;
    // The count is in dwords and zero-based, so bytes must be at least 4: 4096 gives 1023. Its low
    // 16 bits go into cdw10, the rest into cdw11.
    uint32_t numd = bytes / 4 - 1;
    sqe.cdw10 = lid | (numd & 0xFFFF) << 16;
    sqe.cdw11 = numd >> 16;
    Answer a;
    a.data.resize(bufferBytes ? bufferBytes : bytes);
    if (auto c = parts_->client->admin(cntlid, sqe, a.data)) {
        a.status = c->status;
        // The completion's cdw0 is taken as the length returned; the minimum only lets the buffer
        // shrink.
        a.data.resize(std::min<size_t>(c->cdw0, a.data.size()));
    }
    return a;
}

std::optional<std::vector<uint8_t>> StandardReader::registers(uint16_t cntlid)
{
    return parts_->client->registers(cntlid);
}
