// What a standard NVMe tool reads from the stand-in: raw buffers of one device through the
// driver path, kept free of the driver library's layouts so that a test can lay the standard's
// structure definitions over them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class StandardReader {
public:
    struct Answer {
        uint16_t status = 0xFFFF;  // completion status field; 0xFFFF: no completion
        std::vector<uint8_t> data;
    };

    StandardReader();
    ~StandardReader();

    nlohmann::json state();             // the stand-in's `state` reply
    nlohmann::json scenarioDevice(const std::string& fguid);  // the device as the scenario gives it
    bool open(const std::string& fguid);  // the device whose buffers the calls below read
    Answer identify(uint16_t cntlid, uint8_t cns, uint32_t nsid);
    Answer logPage(uint16_t cntlid, uint8_t lid, uint32_t bytes, uint64_t bufferBytes = 0);
    std::optional<std::vector<uint8_t>> registers(uint16_t cntlid);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
