// A hand-over's container and its protection, found among the device client's containers by
// the namespace id of the hand-over's arguments.
#include "device/DeviceFixture.h"

using quiven::HandoffArguments;
using quiven::StoragePasswordState;
using quiven::StorageDevice;

namespace {

class HandoffLookup : public DeviceFixture {};

TEST_F(HandoffLookup, FindsTheContainerByNamespaceId)
{
    start();
    auto client = driver->onQueue([&] { return std::make_shared<quiven::DeviceClient>(driver, kDorvex); });
    driver->onQueue([&] {
        // B and C differ in their pwd value: 3 gives the passkey state, while 9 matches no known
        // state.
        quiven::NSInfo protectedOne;
        protectedOne.nsid = 7;
        protectedOne.pwd = 3;
        quiven::NSInfo unknownProtection;
        unknownProtection.nsid = 8;
        unknownProtection.pwd = 9;
        // A gets a default NSInfo with no namespace id set here, so the row without an id also
        // shows that such a container isn't taken for a match.
        client->storageDevices()["A"] = StorageDevice::make("A", 0, quiven::NSInfo(), client, driver);
        client->storageDevices()["B"] = StorageDevice::make("B", 0, protectedOne, client, driver);
        client->storageDevices()["C"] = StorageDevice::make("C", 0, unknownProtection, client, driver);
    });
    struct Row {
        std::optional<int64_t> nsid;
        std::string guid;
        std::optional<StoragePasswordState> state;
    };
    // Namespace 8 finds C but yields no state, so the lookup of the guid doesn't depend on the
    // protection being known. Namespace 5 belongs to no container and gives an empty guid.
    for (const Row& row : std::vector<Row>{{7, "B", StoragePasswordState::passkey},
                                           {8, "C", std::nullopt},
                                           {5, "", std::nullopt},
                                           {std::nullopt, "", std::nullopt}}) {
        HandoffArguments args{quiven::HandoffArg{quiven::HandoffType::push, row.nsid, std::nullopt, std::nullopt},
                              std::nullopt, std::nullopt};
        EXPECT_EQ(args.containerGUID(*client), row.guid);
        EXPECT_EQ(args.containerPasswordState(*client), row.state);
    }
    // Here arg itself is absent, unlike the last row, where arg is present and only its nsid is
    // missing.
    EXPECT_EQ(HandoffArguments{}.containerGUID(*client), "");
}

}  // namespace
