// The container page keeps the storage devices in step with the device's containers: exactly
// the listed ones afterwards, those this host does not see waiting for their namespace, the
// others removed and detached, and nothing changed by a failed read.
#include "device/RoadFixture.h"

#include "deviceapi/DriverError.h"

using quiven::DeviceClient;
using quiven::DriverError;
using Error = std::optional<quiven::LocalizedError>;
using nlohmann::json;

namespace {

class ContainerMap : public ModelRoadFixture {
protected:
    void SetUp() override { startModel(); }
    Error refresh()
    {
        auto heard = caller<bool>();
        driver->onQueue([&] { client->refreshNSInfo(heard.completion<Error>()); });
        return heard.wait().error;
    }
    std::set<std::string> registryKeys()
    {
        return driver->onQueue([&] {
            std::set<std::string> keys;
            for (const auto& [guid, device] : client->storageDevices())
                keys.insert(guid);
            return keys;
        });
    }
    std::set<std::string> pageKeys()
    {
        return driver->onQueue([&] {
            std::set<std::string> keys;
            for (const auto& [guid, record] : client->nsinfo()->nsinfos)
                keys.insert(guid);
            return keys;
        });
    }
    // The GUID of a listed container that this host does not see.
    std::string unseen()
    {
        return driver->onQueue([&] {
            for (const auto& [guid, device] : client->storageDevices())
                if (device->storageService() == 0)
                    return guid;
            return std::string();
        });
    }
};

TEST_P(ContainerMap, TheRegistryFollowsThePage)
{
    const size_t seen = registryKeys().size();
    ASSERT_FALSE(refresh());
    EXPECT_EQ(registryKeys(), pageKeys());
    EXPECT_GT(registryKeys().size(), seen);
    // A container this host does not see waits without a service, with the page's record, and
    // is attached once its namespace is published.
    const std::string guid = unseen();
    ASSERT_FALSE(guid.empty());
    EXPECT_TRUE(driver->onQueue([&] { return client->storageDevices().at(guid)->nsInfo().name.has_value(); }));
    auto before = driver->onQueue([&] { return client->storageDevices().at(guid); });
    ASSERT_EQ(harness->control({{"op", "attach"}, {"device", GetParam()}, {"nguid", guid}}).value("result", -1), 0);
    EXPECT_TRUE(driver->waitFor([&] { return client->storageDevices().at(guid)->storageService() != 0; }));
    EXPECT_EQ(driver->onQueue([&] { return client->storageDevices().at(guid); }), before);
}

TEST_P(ContainerMap, AnEmptyPageRemovesAndDetachesEveryStorageDevice)
{
    auto devices = driver->onQueue([&] { return client->storageDevices(); });
    ASSERT_FALSE(devices.empty());
    inject({{"type", "page"}, {"lid", 0xD0}, {"text", "{}"}});
    ASSERT_FALSE(refresh());
    EXPECT_TRUE(registryKeys().empty());
    driver->onQueue([&] {
        for (const auto& [guid, device] : devices)
            EXPECT_EQ(device->storageService(), 0u) << guid;
    });
}

TEST_P(ContainerMap, AFailedReadChangesNothing)
{
    ASSERT_FALSE(refresh());
    auto devices = driver->onQueue([&] { return client->storageDevices(); });
    for (json injection : {json{{"type", "fail"}, {"opcode", 2}, {"lid", 0xD0}},
                           json{{"type", "page"}, {"lid", 0xD0}, {"text", "[]"}}}) {
        SCOPED_TRACE(injection.dump());
        log.clear();
        inject(injection);
        Error error = refresh();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(DriverError::decodeFailed));
        EXPECT_TRUE(logged("nsinfo decode failed: "));
        EXPECT_EQ(driver->onQueue([&] { return client->storageDevices(); }), devices);
        EXPECT_EQ(registryKeys(), pageKeys());
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, ContainerMap, ::testing::ValuesIn(ModelRoadFixture::kModels));

}  // namespace
