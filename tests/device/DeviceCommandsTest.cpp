// The device-wide settings and maintenance commands against the stand-in, both models: what
// reaches the device (from its request log) and what it then shows on its pages; the version
// and port gates; the synchronous subsystem reset and disconnect flag; the firmware update's
// outcomes; and the reset kinds' texts and register values.
#include "device/RoadFixture.h"

#include "deviceapi/DriverError.h"
#include "sim/commands/FirmwareImage.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>

using quiven::DeviceClient;
using quiven::DeviceNSSR;
using quiven::DriverError;
using Error = std::optional<quiven::LocalizedError>;
using nlohmann::json;

namespace {

// Sends device-wide commands through an attached client and compares three things: the error
// handed to the completion, the request the simulated device recorded, and what its pages show
// once read again. The tests run for both models, with GetParam() as the device's identifier, and
// may edit the scenario before startModel. The request log is cleared ahead of a command so that
// commands() holds just what that command sent. Failures are produced by version settings in the
// scenario or by faults injected through the harness, and client state is read on the driver's
// queue.
class DeviceCommands : public ModelRoadFixture {
protected:
    // Reads the page again from the device before copying it on the queue, so a check sees the
    // effect of the command just sent and not an earlier copy.
    quiven::LogHWConf hwconf()
    {
        EXPECT_FALSE(run([](DeviceClient& c, quiven::ErrorCompletion done) { c.refreshHWConf(done); }));
        return driver->onQueue([&] { return *client->hwconf(); });
    }
    // Gives -1 when the page has no password field, which keeps that case apart from 0 and 1, the
    // values the rows expect.
    int64_t passwordSet()
    {
        EXPECT_FALSE(run([](DeviceClient& c, quiven::ErrorCompletion done) { c.refreshFWInfo(done); }));
        return driver->onQueue([&] { return client->fwinfo()->tpm->pwd.value_or(-1); });
    }
    static int64_t nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

// The top bit of dword 10, combined with a feature code in the low byte: the name rows expect
// 0x80000000 | 0xC2 = 0x800000C2.
constexpr uint32_t kSave = 0x80000000u;

TEST_P(DeviceCommands, WhatEachCommandSendsAndTheDeviceShows)
{
    // Each model without a device password: the first password is set from none.
    startModel([](nlohmann::json& s) {
        for (auto& d : s["devices"])
            d.erase("password");
    });
    using Command = std::function<void(DeviceClient&, quiven::ErrorCompletion)>;
    // One command and the request it must produce. Dwords a row leaves out are zero, and a row
    // without a check is judged by its request, error and refreshes alone.
    struct Row {
        const char* what;
        Command command;
        uint8_t opcode;
        std::array<uint32_t, 6> cdw;  // dwords 10-15
        uint64_t dataLength;
        std::function<void(const sim::RequestRecord&)> check = {};
    };
    // Filled in when the command runs, not when the table is built, so it is a true lower bound
    // for the time sent.
    int64_t before = 0;
    // The order of the rows matters: the password row sets the password that the erase row must
    // present, and the name set earlier is still there for the erase to remove.
    const std::vector<Row> rows = {
        {"empty name", [](DeviceClient& c, auto d) { c.setName("", d); }, 0x09, {kSave | 0xC2, 4096}, 4096,
         [&](const sim::RequestRecord& r) {
             // An empty name still sends a full buffer of 4096 bytes, zeroed to the end.
             EXPECT_TRUE(std::all_of(r.data.begin(), r.data.end(), [](uint8_t b) { return b == 0; }));
             // An empty name leaves the device without one: the page has none.
             EXPECT_FALSE(hwconf().name);
         }},
        {"name", [](DeviceClient& c, auto d) { c.setName("Schreibtisch \u00e4", d); }, 0x09, {kSave | 0xC2, 4096},
         4096, [&](const sim::RequestRecord& r) { EXPECT_EQ(hwconf().name, "Schreibtisch \u00e4"); }},
        {"first power-on", [&](DeviceClient& c, auto d) { before = nowMs(); c.set1POD(d); }, 0x09, {kSave | 0xC3, 0},
         4096,
         [&](const sim::RequestRecord& r) {
             // The first eight bytes are read as one integer in host order. The time is in
             // milliseconds and must fit the low 48 bits, so the upper 16 are zero.
             uint64_t word = 0;
             std::memcpy(&word, r.data.data(), 8);
             EXPECT_EQ(word >> 48, 0u);
             EXPECT_GE(int64_t(word), before);
             EXPECT_LE(int64_t(word), nowMs());
             // The page reports whole seconds: 1700000000123 ms sent would be shown as 1700000000.
             EXPECT_EQ(hwconf().pod, int64_t(word) / 1000);
         }},
        {"mode", [](DeviceClient& c, auto d) { c.setMode(2, d); }, 0x09, {kSave | 0xD6, 2}, 0,
         [&](const sim::RequestRecord&) { EXPECT_EQ(hwconf().mode, 2); }},
        {"activity off", [](DeviceClient& c, auto d) { c.setActivity(false, d); }, 0x09, {kSave | 0xD5, 0}, 0},
        {"side light on", [](DeviceClient& c, auto d) { c.setSidelight(true, d); }, 0x09, {kSave | 0xD9, 1}, 0},
        {"battery on", [](DeviceClient& c, auto d) { c.setBattery(true, d); }, 0x09, {kSave | 0xD3, 1}, 0},
        {"lost on", [](DeviceClient& c, auto d) { c.setLost(true, d); }, 0x09, {kSave | 0xD1, 1}, 0},
        {"mute on", [](DeviceClient& c, auto d) { c.setMute(true, d); }, 0x09, {kSave | 0xD2, 1}, 0,
         [&](const sim::RequestRecord&) { EXPECT_EQ(hwconf().mute, true); }},
        {"ble", [](DeviceClient& c, auto d) { c.setBLE(7, 0x123456789ull, d); }, 0xCC, {7, 0x23456789}, 0},
        {"fault reset", [](DeviceClient& c, auto d) { c.resetFaults(d); }, 0xEC, {0, 0, 0, 0}, 0},
        {"password", [](DeviceClient& c, auto d) { c.setPassword(std::nullopt, "sekret", d); }, 0xE7, {2}, 4096,
         [&](const sim::RequestRecord& r) {
             auto doc = json::parse(r.text());
             // Having no current password is sent as an empty string, not by leaving the key out.
             EXPECT_EQ(doc["current_password"], "");
             EXPECT_EQ(doc["new_password"], "sekret");
             EXPECT_EQ(passwordSet(), 1);
         }},
        {"erase", [](DeviceClient& c, auto d) { c.eraseDevice("sekret", d); }, 0xE5, {1}, 4096,
         [&](const sim::RequestRecord& r) {
             EXPECT_EQ(json::parse(r.text())["current_password"], "sekret");
             EXPECT_EQ(passwordSet(), 0);
             // The name goes with the rest: the page reports none.
             EXPECT_FALSE(hwconf().name);
         }},
    };
    const std::string nameEvent = "aerCallback: messageType MESSAGE_AER code 0x70f";
    const std::string poolEvent = "aerCallback: messageType MESSAGE_AER code 0x710";
    size_t names = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        harness->requests().clear();
        // The baseline is taken per row, because the recorder's list keeps growing over the whole
        // test.
        const size_t refreshes = driver->onQueue([&] { return driver->refreshes.size(); });
        Error error = run(row.command);
        // The desktop model has no radio and no battery: it refuses the BLE command and the
        // battery option, which still reach it.
        const bool desktop = std::string(GetParam()) == kDorvex;
        if (row.opcode == 0xCC && desktop)
            EXPECT_TRUE(error && error->is(DriverError::connectionError(0, 1)));
        else if (row.cdw[0] == (kSave | 0xD3) && desktop)
            EXPECT_TRUE(error);
        else
            EXPECT_FALSE(error) << error->localizedDescription();
        auto sent = commands();
        // An assertion that stops the test, since the lines below index the first entry.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].opcode, row.opcode);
        EXPECT_EQ(sent[0].nsid, 0u);
        // Compares the whole array, so unused dwords must be zero. For the BLE row, 0x123456789
        // has to arrive cut to its low 32 bits, 0x23456789.
        EXPECT_EQ(sent[0].cdw, row.cdw);
        EXPECT_EQ(sent[0].dataLength, row.dataLength);
        // Success or not, the device's pages are to be read again. The device announces a new
        // name (0x70F) and the erase's pool close (0x710) with events, and each asks for one
        // more refresh.
        const bool named = row.opcode == 0x09 && (row.cdw[0] & 0xFF) == 0xC2;
        const bool erased = row.opcode == 0xE5;
        if (named) {
            EXPECT_TRUE(driver->waitFor([&] { return loggedCount(nameEvent) == ++names; }));
        }
        if (erased) {
            EXPECT_TRUE(driver->waitFor([&] { return logged(poolEvent); }));
        }
        // The flags add as 0 or 1: a plain row expects one more refresh than the baseline, a name
        // or erase row two.
        const size_t expected = refreshes + 1 + named + erased;
        EXPECT_TRUE(driver->waitFor([&] { return driver->refreshes.size() == expected; }));
        // The check comes last because it may read pages from the device again, which would add
        // requests and disturb the comparisons above.
        if (row.check)
            row.check(sent[0]);
    }
    // The passwords never reach the log.
    for (const auto& r : log.records())
        EXPECT_EQ(r.message.find("sekret"), std::string::npos) << r.message;
}

TEST_P(DeviceCommands, AddPortKeepsTheLBAFormats)
{
    startModel();
    // The formats can arrive after the attach has returned, and the next line dereferences them.
    ASSERT_TRUE(driver->waitFor([&] { return client->lbaFormats().has_value(); }));
    auto formats = driver->onQueue([&] { return *client->lbaFormats(); });
    const json state = harness->control({{"op", "state"}});
    ASSERT_FALSE(formats.empty());
    // The count is compared just for the model under test, and if its state lists no formats, the
    // test is content that the client has some.
    for (const auto& d : state["devices"])
        if (d["fguid"] == GetParam() && d.contains("lbaFormats")) {
            EXPECT_EQ(formats.size(), d["lbaFormats"].size());
        }
}

TEST_P(DeviceCommands, ANameLongerThanAPageIsRefused)
{
    startModel();
    harness->requests().clear();
    // 4096 characters are exactly the length of the name command's buffer, and that is already too
    // long. The empty request log shows that the refusal comes before anything is sent.
    Error error = run([](DeviceClient& c, auto d) { c.setName(std::string(4096, 'n'), d); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(DriverError::connectionError(7, 5)));
    EXPECT_TRUE(commands().empty());
}

TEST_P(DeviceCommands, ShutdownGates)
{
    startModel([](json& s) {
        for (auto& d : s["devices"])
            d["userClientVersion"] = 3;
    });
    harness->requests().clear();
    // Through a port that does not run: skipped, no error, nothing sent.
    EXPECT_FALSE(run([](DeviceClient& c, auto d) { c.shutdown(0x7777, d); }));
    // The running port's own id gets past the port check, so that the error below comes from the
    // version gate.
    uint16_t cntlid = driver->onQueue([&] { return client->runningPort()->cntlid(); });
    Error error = run([&](DeviceClient& c, auto d) { c.shutdown(cntlid, d); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(DriverError::notSupported));
    // The log was cleared once, before both calls, so this covers the skipped shutdown as well as
    // the refused one.
    EXPECT_TRUE(commands().empty());
}

TEST_P(DeviceCommands, DisconnectFlag)
{
    startModel([](json& s) {
        for (auto& d : s["devices"])
            d["userClientVersion"] = 1;
    });
    Error old = driver->onQueue([&] { return client->setDisconnect(true); });
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->is(DriverError::notSupported));
    detach(client);
    attached.clear();
    // Once detached, the client reports the missing device, although the scenario's version is
    // still the one refused above.
    Error detached = driver->onQueue([&] { return client->setDisconnect(true); });
    ASSERT_TRUE(detached);
    EXPECT_TRUE(detached->is(DriverError::deviceDNE));
}

TEST_P(DeviceCommands, ARefusedDisconnectWriteIsAConnectionError)
{
    startModel();
    // A successful write first shows that the error below comes from the injected failure and not
    // from the version or the port.
    EXPECT_FALSE(driver->onQueue([&] { return client->setDisconnect(false); }));
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", GetParam()},
                                {"property", "device-disconnect"}})
                  .value("result", -1),
              0);
    Error error = driver->onQueue([&] { return client->setDisconnect(true); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(DriverError::connectionError(7, 5)));
}

TEST_P(DeviceCommands, SubsystemReset)
{
    startModel();
    auto reset = [&](DeviceNSSR kind) {
        auto heard = caller<bool>();
        // Counting the calls inside the same queue block proves that the completion ran before
        // resetDevice returned; a completion queued for later would leave the count at 0.
        bool inCall = driver->onQueue([&] {
            client->resetDevice(kind, heard.completion<Error>());
            return heard.calls() == 1;
        });
        EXPECT_TRUE(inCall);
        return heard.wait().error;
    };
    const size_t refreshes = driver->onQueue([&] { return driver->refreshes.size(); });
    EXPECT_FALSE(reset(DeviceNSSR::ping));
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", GetParam()}, {"selector", 8}})
                  .value("result", -1),
              0);
    Error refused = reset(DeviceNSSR::ping);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(DriverError::connectionError(7, 4)));
    EXPECT_TRUE(logged("NSSR reset failed: 0x"));
    // Neither the accepted nor the refused reset asks for a refresh, unlike the commands in the
    // table above.
    EXPECT_EQ(driver->onQueue([&] { return driver->refreshes.size(); }), refreshes);
}

TEST_P(DeviceCommands, FirmwareUpdateOutcomes)
{
    startModel();
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("qv-fw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The completion carries a string besides the error: the device's identifier, which is given
    // for a refused update as well as an accepted one.
    auto update = [&](const std::filesystem::path& path) {
        auto heard = caller<std::string>();
        driver->onQueue([&] { client->updateFirmware(path.string(), heard.completion<std::string, Error>()); });
        return heard.wait();
    };
    const auto empty = dir / "empty.bin";
    std::ofstream(empty).close();
    auto refused = update(empty);
    EXPECT_EQ(refused.result, GetParam());
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->is(DriverError::connectionError(7, 5)));

    const auto image = dir / "image.bin";
    // The image is built for the platform name that belongs to the model under test.
    const std::string platform = std::string(GetParam()) == kTessuk ? "quiven-tessuk" : "quiven-dorvex";
    const std::vector<uint8_t> payload(8192, 0x5A);
    auto bytes = sim::makeFirmwareImage(platform, "9.9.9", "", payload);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the update reads it.
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto accepted = update(image);
    EXPECT_EQ(accepted.result, GetParam());
    EXPECT_FALSE(accepted.error) << accepted.error->localizedDescription();
    EXPECT_TRUE(log.contains("(awaiting nssr)"));
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(BothModels, DeviceCommands, ::testing::ValuesIn(ModelRoadFixture::kModels));

TEST(DeviceNSSRTest, TextsAndRegisterValues)
{
    EXPECT_EQ(quiven::deviceNSSRFromRaw("ping"), DeviceNSSR::ping);
    // The register value is the text's four ASCII letters, first letter in the highest byte: p, i,
    // n, g are 0x70, 0x69, 0x6E, 0x67.
    EXPECT_EQ(quiven::registerValue(DeviceNSSR::ping), 0x70696E67u);
    EXPECT_EQ(quiven::registerValue(DeviceNSSR::NVMe), 0x4E564D65u);
    EXPECT_EQ(quiven::registerValue(DeviceNSSR::boot), 0x626F6F74u);
    // Matching is by case and by the whole text: "pings" and "pin" rule out a comparison by prefix
    // in either direction.
    for (const char* text : {"PING", "nvme", "", "pings", "pin"})
        EXPECT_FALSE(quiven::deviceNSSRFromRaw(text)) << text;
}

}  // namespace
