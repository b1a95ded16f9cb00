// The device operations that hand one request to the device client, through the driver client
// against the stand-in: the LBA formats, log pages, the fault reset, the scrub progress, the
// resets, the firmware download and whether a port is daisy-chained.
#include "DriverClientFixture.h"
#include "MainThread.h"

#include "driverclient/DriverClient.h"
#include "driverclient/api/DriverError.h"

#include <fmt/format.h>

using quiven::DriverError;
using quiven::LocalizedError;
using json = nlohmann::json;

namespace {

class DeviceOperations : public DriverClientFixture {
protected:
    void SetUp() override
    {
        startMainThread();
    }
};

TEST_F(DeviceOperations, LBAFormatsAreTheIdentifyData)
{
    start(scenario([](json& s) {
        s["devices"][0]["lbaFormats"] = {
            {{"ms", 0}, {"lbads", 12}}, {{"ms", 0}, {"lbads", 9}, {"rp", 1}}, {{"ms", 8}, {"lbads", 12}, {"rp", 2}}};
    }));
    auto device = deviceClient(kDorvex);
    ASSERT_TRUE(eventually([&] { return device->lbaFormats().has_value(); }));
    // Metadata size in bits 0-15, the data size as a power of two in 16-23, performance in 24-25.
    EXPECT_EQ(client->getLBAFormatsForDevice(kDorvex),
              (std::vector<nvme_identify_lbaf>{12u << 16, 9u << 16 | 1u << 24, 8u | 12u << 16 | 2u << 24}));

    // Neither an unknown device nor one whose client never attached leaves a line.
    plugUnattached(kTessuk);
    for (const char* fguid : {kUnknown, kTessuk}) {
        SCOPED_TRACE(fguid);
        EXPECT_FALSE(client->getLBAFormatsForDevice(fguid));
        EXPECT_FALSE(logged(fmt::format("getLBAFormatsForDevice: no attached device with fguid {}", fguid)));
        EXPECT_FALSE(logged(fmt::format("getLBAFormatsForDevice: no device with fguid {}", fguid)));
    }
}

}  // namespace
