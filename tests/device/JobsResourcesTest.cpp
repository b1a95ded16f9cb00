// Jobs, pool events, the label and the device resources against the stand-in: the layout of
// each command on the device's request log, what the device keeps of a written resource and
// answers to a read, and the transfer-size gates of the resource commands.
#include "device/RoadFixture.h"

#include "deviceapi/DriverError.h"

#include <algorithm>
#include <fstream>

using quiven::DeviceClient;
using quiven::DriverError;
using quiven::JobName;
using Error = std::optional<quiven::LocalizedError>;
using Bytes = std::optional<std::vector<uint8_t>>;
using nlohmann::json;

namespace {

// The resource commands are expected to carry this number twice, as dword 12 and as the length of
// their data buffer, however short the resource itself is.
constexpr uint64_t kMdts = 131072;  // the stand-in's port: 32 pages of 4 KiB

class JobsResources : public ModelRoadFixture {
protected:
    // Starts the command on the driver client's queue but waits for the answer off it, since a
    // wait inside the block would hold the queue that an answer posted there needs. The returned
    // pair lets a test check both that an error came and that no bytes came with it.
    Heard<Bytes> resource(const std::function<void(DeviceClient&, DeviceClient::ResourceCompletion)>& command)
    {
        auto heard = caller<Bytes>();
        driver->onQueue([&] { command(*client, heard.completion<Bytes, Error>()); });
        return heard.wait();
    }
    // The record of refreshes may be touched on the queue only, so even its size is read there.
    size_t refreshes() { return driver->onQueue([&] { return driver->refreshes.size(); }); }
    // The label resources the device saved in its state file.
    json savedResources()
    {
        // The file is read anew on each call, so the result shows the state at that moment. A
        // device that is not in the file and one without resources both give an empty array.
        std::ifstream in(harness->root() + "/root/state.json");
        const json state = json::parse(in);
        for (const auto& d : state["devices"])
            if (d["fguid"] == std::string(GetParam()))
                return d.value("resources", json::array());
        return json::array();
    }
};

TEST_P(JobsResources, EachCommandsLayout)
{
    // With no job in the scenario, the scrub started below is the only one listed, so the id taken
    // from the list is certainly its own.
    startModel([](json& s) {
        for (auto& d : s["devices"])
            d["jobs"] = json::array();
    });
    harness->requests().clear();
    Error started = run([](DeviceClient& c, auto done) { c.startJob(JobName::scrub, done); });
    ASSERT_FALSE(started) << started->localizedDescription();
    const json jobs = harness->jobs(GetParam());
    ASSERT_EQ(jobs.size(), 1u) << jobs.dump();
    // The device chooses the id; the suspend and resume rows below expect to find it in dword 10.
    const uint32_t jobid = jobs.begin().value()["jobid"];
    struct Row {
        const char* what;
        std::function<void(DeviceClient&, quiven::ErrorCompletion)> command;
        uint8_t opcode;
        std::array<uint32_t, 6> cdw;  // dwords 10-15
    };
    // Initialisers shorter than six leave the other dwords zero, so {jobid, 0, 2} also demands
    // zeros in dwords 13 to 15. Suspend and resume share an opcode and differ only in dword 12,
    // which is 2 or 3.
    const std::vector<Row> rows = {
        {"suspend", [&](DeviceClient& c, auto d) { c.suspendJob(jobid, d); }, 0xD4, {jobid, 0, 2}},
        {"resume", [&](DeviceClient& c, auto d) { c.resumeJob(jobid, d); }, 0xD4, {jobid, 0, 3}},
        {"pool event", [](DeviceClient& c, auto d) { c.startPoolEvent(8, d); }, 0xE0, {0, 0xFFFFFFFF, 8}},
        {"label", [](DeviceClient& c, auto d) { c.reloadLabel(3, 1, d); }, 0xD0, {3, 1}},
    };
    // This looks at the start command, which must be done before the loop below, as each row
    // empties the log first.
    auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, 0xD5);
    EXPECT_EQ(sent[0].cdw, (std::array<uint32_t, 6>{6}));
    ASSERT_EQ(sent[0].dataLength, 4096u);
    // The explicit length of 6 makes the comparison include the zero byte after the name; without
    // it the string would end at "scrub".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data.data()), 6), std::string("scrub\0", 6));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        harness->requests().clear();
        const size_t before = refreshes();
        Error error = run(row.command);
        // The desktop model has no label and refuses the command, which still reaches it.
        if (row.opcode == 0xD0 && !portable())
            EXPECT_TRUE(error && error->is(DriverError::connectionError(0, 1)));
        else
            EXPECT_FALSE(error) << error->localizedDescription();
        sent = commands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].opcode, row.opcode);
        EXPECT_EQ(sent[0].cdw, row.cdw);
        EXPECT_EQ(sent[0].dataLength, 0u);
        // One more refresh is expected for each row, the refused label command included: a refusal
        // by the device does not spare the refresh.
        EXPECT_EQ(refreshes(), before + 1);
    }
}

TEST_P(JobsResources, AResourceWrittenIsKeptAndReadBack)
{
    // Without the label the shipped scenario seeds, so that the state file holds only what is
    // written here.
    startModel([](json& s) {
        for (json& d : s["devices"])
            d.erase("label");
    });
    // The zero in fourth place would cut the data to three bytes if anything treated it as a
    // terminator. The last byte is not zero, so the loss of trailing zeros cannot shorten this
    // resource.
    const std::vector<uint8_t> grid = {1, 2, 3, 0, 5, 6, 7, 8, 9, 10};
    harness->requests().clear();
    auto written = resource([&](DeviceClient& c, auto done) { c.writeResource(1, 2, grid, done); });
    auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, 0xF1);
    EXPECT_EQ(sent[0].cdw, (std::array<uint32_t, 6>{1, 2, kMdts}));
    // The ten bytes are padded to the full transfer size, so the remaining 131062 bytes of the
    // buffer must all be zero.
    ASSERT_EQ(sent[0].data.size(), kMdts);
    EXPECT_TRUE(std::equal(grid.begin(), grid.end(), sent[0].data.begin()));
    EXPECT_TRUE(std::all_of(sent[0].data.begin() + grid.size(), sent[0].data.end(), [](uint8_t b) { return b == 0; }));
    // The layout is checked before this branch because the command reaches the desktop model too,
    // and only the answer differs. What follows needs a device that stores the resource.
    if (!portable()) {
        // The desktop model has no label resources.
        ASSERT_TRUE(written.error);
        EXPECT_TRUE(written.error->is(DriverError::connectionError(0, 1)));
        return;
    }
    ASSERT_FALSE(written.error) << written.error->localizedDescription();
    // Twenty hex digits stand for the ten bytes written: the padding is not stored, while the zero
    // inside the data is.
    EXPECT_EQ(savedResources(), (json::array({{{"type", 1}, {"id", 2}, {"data", "0102030005060708090a"}}})));

    harness->requests().clear();
    auto read = resource([](DeviceClient& c, auto done) { c.readResource(1, 2, done); });
    ASSERT_FALSE(read.error) << read.error->localizedDescription();
    // The caller gets ten bytes back although the command below transfers a whole buffer of
    // 131072.
    EXPECT_EQ(read.result, grid);
    sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, 0xF2);
    EXPECT_EQ(sent[0].cdw, (std::array<uint32_t, 6>{1, 2, kMdts}));
    EXPECT_EQ(sent[0].dataLength, kMdts);
    EXPECT_TRUE(sent[0].fromDevice);

    // The trailing zeros of what is written are not kept; one written all zeros reads empty.
    ASSERT_FALSE(resource([](DeviceClient& c, auto done) { c.writeResource(2, 0, {'d', 0, 'c', 0, 0}, done); }).error);
    // Five bytes were written and three come back: the two zeros at the end are dropped, the one
    // between the letters stays.
    EXPECT_EQ(resource([](DeviceClient& c, auto done) { c.readResource(2, 0, done); }).result,
              (std::vector<uint8_t>{'d', 0, 'c'}));
    ASSERT_FALSE(resource([](DeviceClient& c, auto done) { c.writeResource(1, 1, {0, 0, 0}, done); }).error);
    auto empty = resource([](DeviceClient& c, auto done) { c.readResource(1, 1, done); });
    ASSERT_FALSE(empty.error) << empty.error->localizedDescription();
    // The result is present but has no elements. That keeps an empty resource apart from one that
    // was never written, which gives an error and no result.
    EXPECT_EQ(empty.result, std::vector<uint8_t>{});
    // A resource never written, another type or another id is an invalid field.
    for (auto [type, id] : {std::pair{1u, 3u}, {1u, 4u}, {2u, 1u}, {3u, 0u}}) {
        // Written so far are 1/2, 2/0 and 1/1. The pair 2/1 shares its type with one of them and
        // its id with another, so a lookup that matched on just one of the two numbers would
        // wrongly succeed here.
        auto refused = resource([&](DeviceClient& c, auto done) { c.readResource(type, id, done); });
        ASSERT_TRUE(refused.error) << type << "/" << id;
        EXPECT_TRUE(refused.error->is(DriverError::connectionError(0, 2)));
        EXPECT_FALSE(refused.result);
    }
}

TEST_P(JobsResources, ResourceTransferSizeGates)
{
    startModel();
    harness->requests().clear();
    // At 131073 bytes the data is one byte over the limit. The refusal has to come before anything
    // is sent, which the empty log below confirms.
    auto tooLong = resource([](DeviceClient& c, auto done) { c.writeResource(1, 0, std::vector<uint8_t>(kMdts + 1, 7), done); });
    ASSERT_TRUE(tooLong.error);
    EXPECT_TRUE(tooLong.error->is(DriverError::encodeFailed));
    EXPECT_FALSE(tooLong.result);
    EXPECT_TRUE(commands().empty());
}

TEST_P(JobsResources, APortWithoutATransferSizeSendsNoResourceCommand)
{
    // The connections are otherwise left as the scenario has them, so the size of zero is the one
    // reason for refusing. The caller hears the same error as when no port runs.
    startModel([](json& s) {
        for (auto& d : s["devices"])
            for (auto& c : d["connections"])
                c["mdts"] = 0;
    });
    harness->requests().clear();
    // Both commands have finished before the loop body first runs, because the list is built from
    // their results. The single byte written would fit any size but zero.
    for (const auto& heard : {resource([](DeviceClient& c, auto done) { c.readResource(1, 0, done); }),
                              resource([](DeviceClient& c, auto done) { c.writeResource(1, 0, {1}, done); })}) {
        ASSERT_TRUE(heard.error);
        EXPECT_TRUE(heard.error->is(DriverError::driverDNE));
    }
    EXPECT_TRUE(commands().empty());
}

TEST_P(JobsResources, WithoutARunningPortNothingIsSent)
{
    startModel(noRunningPort);
    harness->requests().clear();
    const std::vector<std::function<void(DeviceClient&, quiven::ErrorCompletion)>> commands_ = {
        [](DeviceClient& c, auto d) { c.startJob(JobName::update, d); },
        [](DeviceClient& c, auto d) { c.suspendJob(1, d); },
        [](DeviceClient& c, auto d) { c.resumeJob(1, d); },
        [](DeviceClient& c, auto d) { c.startPoolEvent(5, d); },
        [](DeviceClient& c, auto d) { c.reloadLabel(0, 0, d); },
    };
    for (const auto& command : commands_) {
        Error error = run(command);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(DriverError::driverDNE));
    }
    // The read has a completion of its own kind, with bytes as well as an error, so it cannot join
    // the list above and goes through resource().
    auto read = resource([](DeviceClient& c, auto done) { c.readResource(1, 0, done); });
    ASSERT_TRUE(read.error);
    EXPECT_TRUE(read.error->is(DriverError::driverDNE));
    // One check at the end covers all six calls, since the log is not emptied between them.
    EXPECT_TRUE(harness->requests().all().empty());
}

// Each case runs once for each entry of kModels. The entry is the device's fguid, which GetParam()
// returns.
INSTANTIATE_TEST_SUITE_P(Models, JobsResources, ::testing::ValuesIn(ModelRoadFixture::kModels));

}  // namespace
