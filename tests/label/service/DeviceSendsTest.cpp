// The device side of the label: the command records, the resource sends and the label commands
// through the driver client, the completion rule, and the device's facts as renderer properties.
#include "LayoutServiceFixture.h"

#include "deviceapi/DriverError.h"
#include "label/service/EPDDomainError.h"

using namespace quiven;
using labeltest::kDorvex;
using labeltest::kTessuk;
using Bytes = EPDLayoutService::Bytes;

namespace {

// Runs the service's sends and property updates against the simulated devices. A test calls start
// first, which provides the service and the client that the sends go through; property checks then
// read the value back from the renderer, not from what was passed in.
class DeviceSends : public labeltest::LayoutServiceTest {
protected:
    // The renderer's own property, read back.
    const EPDJSONValue* readBack(const std::string& name)
    {
        // Refreshes the service's copy of the renderer's properties; without it the lookup would
        // give the value of the last load.
        service->loadPropValues();
        return prop(name);
    }
};

TEST(DeviceCommands, RecordsCarryTheirFixedValues)
{
    // Holds the values a record was built with beside the expected ones, so records of different
    // types fit into one table.
    struct Case {
        std::string title;
        uint32_t op, arg;
        std::string expectedTitle;
        uint32_t expectedOp, expectedArg;
    };
    // Generic because each command is a type of its own with the same members. The fguid is
    // checked here, since the table does not carry it.
    auto of = [](const auto& c, std::string t, uint32_t op, uint32_t arg) {
        EXPECT_EQ(c.fguid, "F");
        return Case{c.title, c.op, c.arg, std::move(t), op, arg};
    };
    // ShowEPDGrid passes the raw value of its grid as the argument, 3 for lost and 0 for idle,
    // while the two hide commands share op 4 and differ only in their fixed argument.
    const Case cases[] = {
        of(ReloadEPDLabel("F"), "Reload EPD Label", 2, 0),
        of(ShowEPDGrid("F", EPDGridID::lost), "Show EPD Grid", 3, 3),
        of(ShowEPDGrid("F", EPDGridID::idle), "Show EPD Grid", 3, 0),
        of(HideIntEPDGrid("F"), "Hide Internal EPD Grid", 4, 4),
        of(HideDebugEPDGrid("F"), "Hide Debug EPD Label", 4, 5),
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.title, c.expectedTitle);
        EXPECT_EQ(c.op, c.expectedOp) << c.title;
        EXPECT_EQ(c.arg, c.expectedArg) << c.title;
    }
    // Type and gid are given different numbers so that swapping the two would show.
    const DeviceReadCommand read("F", 1, 2);
    EXPECT_EQ(read.title, "Read Ressources from Device");
    EXPECT_EQ(std::pair(read.type, read.gid), std::pair(1u, 2u));
    const DeviceWriteCommand write("F", 2, 0, {1, 2});
    EXPECT_EQ(write.title, "Write Ressources to Device");
    EXPECT_EQ(write.data, (Bytes{1, 2}));
}

// Whether bytes are present decides, not how many there are: an empty answer is a success, and an
// error counts only when no bytes came.
TEST(DeviceCommands, TheCompletionRule)
{
    const LocalizedError refused(DriverError::deviceDNE);
    // Bytes win, also beside an error, also when empty.
    EXPECT_EQ(EPDLayoutService::resourceResult(Bytes{7}, refused), Bytes{7});
    EXPECT_EQ(EPDLayoutService::resourceResult(Bytes{}, std::nullopt), Bytes{});
    // The error is handed on as it came, so a caller can still ask whether it is a particular
    // DriverError.
    auto failed = EPDLayoutService::resourceResult(std::nullopt, refused);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(DriverError::deviceDNE));
    // Neither: the empty domain with code 0.
    auto neither = EPDLayoutService::resourceResult(std::nullopt, std::nullopt);
    ASSERT_FALSE(neither);
    ASSERT_TRUE(neither.error().as<EPDDomainError>());
    EXPECT_EQ(*neither.error().as<EPDDomainError>(), (EPDDomainError{"", 0}));
    EXPECT_EQ(neither.error().code(), ":0");
}

TEST_F(DeviceSends, AWrittenResourceReadsBack)
{
    start();
    const std::string grid = R"({"t": {"kind": "wText", "text": "hello"}})";
    auto written = test::awaitTask(
        service->send(DeviceWriteCommand(kTessuk, kEPDGridResourceType, 2, Bytes(grid.begin(), grid.end())), client));
    ASSERT_TRUE(written) << written.error().localizedDescription();
    auto read = test::awaitTask(service->send(DeviceReadCommand(kTessuk, kEPDGridResourceType, 2), client));
    ASSERT_TRUE(read) << read.error().localizedDescription();
    // Equal to the last byte, so the way there and back adds no terminator or padding.
    EXPECT_EQ(std::string(read->begin(), read->end()), grid);
    // The sends log nothing of their own.
    EXPECT_EQ(count(""), 0u) << testing::PrintToString(lines());

    // Failures are the driver client's, unchanged.
    auto outside = test::awaitTask(service->send(DeviceReadCommand(kTessuk, 3, 0), client));
    ASSERT_FALSE(outside);
    EXPECT_TRUE(outside.error().is(DriverError::connectionError(0, 2)));
    // Type and gid are ordinary here; only the device is unknown.
    auto unknown = test::awaitTask(service->send(DeviceReadCommand("5A10C3E2D4B60009-00A0B1-0000DE0009", 1, 0), client));
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().is(DriverError::deviceDNE));
}

TEST_F(DeviceSends, LabelCommands)
{
    start();
    // Drops the requests recorded while starting, so the list gathered below holds only the
    // commands this test sends.
    harness->requests().clear();
    auto reloaded = test::awaitTask(service->send(ReloadEPDLabel(kTessuk), client));
    ASSERT_TRUE(reloaded) << reloaded.error().localizedDescription();
    EXPECT_EQ(count("Reload EPD Label: Success", platform::oslog::Type::Debug), 1u);
    EXPECT_EQ(count(""), 0u);
    auto shown = test::awaitTask(service->send(ShowEPDGrid(kTessuk, EPDGridID::lost), client));
    ASSERT_TRUE(shown);
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    // Keeps the label commands among all recorded requests. The first command word carries the op
    // and the second the argument, so a reload gives {2, 0} and showing lost gives {3, 3}.
    for (const auto& r : harness->requests().all())
        if (r.opcode == labeltest::kLabelCommand)
            sent.emplace_back(r.cdw[0], r.cdw[1]);
    EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {3, 3}}));

    // The desktop model has no label: invalid opcode, logged once and handed on.
    capture.clear();
    auto refused = test::awaitTask(service->send(HideDebugEPDGrid(kDorvex), client));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(DriverError::connectionError(0, 1))) << refused.error().code();
    EXPECT_EQ(count("Hide Debug EPD Label: Error " + refused.error().localizedDescription()), 1u)
        << testing::PrintToString(lines());
    // A refused command must not log the success line as well.
    EXPECT_EQ(count("Success", platform::oslog::Type::Debug), 0u);
}

// Units are decimal and the division truncates: 999'999'999 is still 0G, and 1'999'999'999'999 is
// 1T. The change from G to T comes at exactly 10^12 bytes.
TEST_F(DeviceSends, CapacityTexts)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0G"},
        {999'999'999, "0G"},
        {512'000'000'000, "512G"},
        {999'999'999'999, "999G"},
        {1'000'000'000'000, "1T"},
        {1'999'999'999'999, "1T"},
        {4'000'000'000'000, "4T"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(EPDLayoutService::capacityText(value), text) << value;
}

TEST_F(DeviceSends, DevicePropertiesFromItsSpace)
{
    struct Case {
        const char* name;
        int64_t capacity;
        int64_t used;  // in 512-byte blocks' bytes
        const char* size;
        // With a capacity of 0 there is nothing to divide by, so no percentage is set. In the
        // second row 250 of 1000 billion bytes gives 25.
        std::optional<int64_t> pct;  // none: left as it was
    } cases[] = {
        {"empty device", 0, 0, "0G", std::nullopt},
        {"a quarter", 1'000'000'000'000, 250'000'000'000, "1T", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json s = sim::loadScenario(sim::scenarioPath());
        // Changes only the device under test in the scenario; its namespaces are replaced, so the
        // used space is exactly the row's.
        for (json& d : s["devices"])
            if (d["fguid"] == kTessuk) {
                d["capacity"] = c.capacity;
                d["namespaces"] = json::array();
                if (c.used)
                    d["namespaces"].push_back({{"name", "Q"}, {"size", c.used}, {"lbaf", 1}, {"attached", {"self"}}});
            }
        start(s);
        // A marker that no row computes: if it is still there afterwards, the update left the
        // percentage alone.
        epd_set_prop_int(service->ed(), "qvn.pct", 77);
        service->applyDeviceProperties(kTessuk, *client);
        EXPECT_EQ(*readBack("qvn.size")->stringValue(), c.size);
        EXPECT_EQ(*readBack("qvn.pct")->numberValue(), c.pct.value_or(77));
        // Ends this row's service before the next start. No SetUp follows, and GoogleTest runs
        // TearDown once more after the last row, so the fixture's TearDown has to bear being
        // repeated.
        TearDown();
    }
}

TEST_F(DeviceSends, PropertiesWithoutRecordsKeepTheirValues)
{
    start();
    service->applyDeviceProperties(kTessuk, *client);
    service->loadPropValues();
    // A copy, because the next loadPropValues replaces the values held by the service.
    const EPDJSONValue before = service->propValues();
    // A small known number, so that the time written by the next update is certain to be larger.
    epd_set_prop_int(service->ed(), "qvn.sync", 5);
    // No record and no running host for a device the client does not know: only the time.
    service->applyDeviceProperties("5A10C3E2D4B60009-00A0B1-0000DE0009", *client);
    service->loadPropValues();
    // Every device property except qvn.sync, which is checked separately because it does change.
    for (const char* name : {"qvn.model", "qvn.sn", "qvn.fw", "qvn.fr", "qvn.hostname", "qvn.free", "qvn.size", "qvn.pct"})
        EXPECT_EQ(*prop(name), *valueAtKeyPath(name, before)) << name;
    EXPECT_GT(*prop("qvn.sync")->numberValue(), 5);
}

}  // namespace
