// The log-page road against the stand-in, desktop and portable alike: each refresh keeps its
// decoded page; a failed read or decode reaches the caller as decodeFailed with the cause in
// the log and the cache untouched; what a read returns and reserves; and a refresh whose
// client was let go meanwhile.
#include "device/RoadFixture.h"

#include "deviceapi/DriverError.h"
#include "logpages/ControllerLog.h"
#include "faults/LogFaultManagement.h"
#include "json/Json.h"

#include <fmt/format.h>

using quiven::ControllerLogType;
using quiven::DeviceClient;
using quiven::DriverError;
using quiven::DriverPort;
using Error = std::optional<quiven::LocalizedError>;
using Bytes = DeviceClient::PageBytes;
using nlohmann::json;

namespace {

// Helpers that run refreshes and page reads on the driver client's queue and wait for the answer
// off it. The cases disturb a page with an injection, refresh or read it, and then compare what
// the caller heard, what the client kept and what was logged.
class Pages : public ModelRoadFixture {
protected:

    // Runs one refresh on the queue; what its caller heard and whether before it returned.
    struct Outcome {
        Error error;
        bool inCall = false;
    };
    // Takes the refresh as a member pointer, so that one helper serves them all. Without a client
    // of its own the call goes to the fixture's.
    Outcome refresh(void (DeviceClient::*member)(quiven::ErrorCompletion), const Client& c = {})
    {
        const Client& target = c ? c : client;
        auto heard = caller<bool>();
        bool inCall = driver->onQueue([&] {
            (target.get()->*member)(heard.completion<Error>());
            // Counted while this block still occupies the queue. A completion posted to the queue
            // cannot have run yet, so a count of one means it was called from within the refresh
            // itself.
            return heard.calls() == 1;
        });
        return {heard.wait().error, inCall};
    }
    // Without a port the client has to find a running one itself; a port that is given is used as
    // it stands.
    Heard<Bytes> read(uint8_t lid, std::optional<ControllerLogType> type = std::nullopt,
                      std::optional<DriverPort> port = std::nullopt)
    {
        auto heard = caller<Bytes>();
        driver->onQueue([&] { client->readLogPage(lid, type, port, heard.completion<Bytes, Error>()); });
        return heard.wait();
    }
    // The position of the first captured message that begins with the text, or -1.
    long position(const std::string& prefix) const
    {
        auto records = log.records();
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix. The indexes let a case check which of two messages was logged first.
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].message.rfind(prefix, 0) == 0)
                return static_cast<long>(i);
        return -1;
    }
};

using Refresh = void (DeviceClient::*)(quiven::ErrorCompletion);

TEST_P(Pages, EveryRefreshKeepsItsPage)
{
    startModel();
    std::vector<Refresh> refreshes = {&DeviceClient::refreshFWInfo,    &DeviceClient::refreshHWConf,
                                      &DeviceClient::refreshSpaceInfo, &DeviceClient::refreshPortInfo,
                                      &DeviceClient::refreshThermInfo, &DeviceClient::refreshFaults,
                                      &DeviceClient::refreshFRUs};
    // Only the portable model is asked for these two pages. The checks below also demand that the
    // desktop's client holds neither of them.
    if (portable()) {
        refreshes.push_back(&DeviceClient::refreshBLEInfo);
        refreshes.push_back(&DeviceClient::refreshProjectLog);
    }
    for (Refresh r : refreshes) {
        Outcome o = refresh(r);
        EXPECT_FALSE(o.error) << o.error->localizedDescription();
        // With a running port the answer comes after the call has returned; compare the case
        // without a port, where it comes inside the call.
        EXPECT_FALSE(o.inCall);
    }
    driver->onQueue([&] {
        EXPECT_TRUE(client->fwinfo() && client->hwconf() && client->spaceinfo() && client->thermInfo() &&
                    client->frus());
        // A single refresh, refreshPortInfo, fills both of these records.
        EXPECT_TRUE(client->ctlrPortInfo() && client->hostPortInfo());
        EXPECT_TRUE(client->faultsManager().deviceDetectedFaults());
        EXPECT_EQ(bool(client->bleinfo()), portable());
        EXPECT_EQ(bool(client->projectLog()), portable());
        // A failed assertion leaves just this lambda, which is enough to keep the next line from
        // reading an empty optional.
        ASSERT_TRUE(client->deviceType());
        EXPECT_EQ(*client->deviceType() == quiven::DeviceType::tessuk, portable());
    });
}

TEST_P(Pages, WithoutARunningPortNothingIsSent)
{
    startModel(noRunningPort);
    harness->requests().clear();
    auto heard = caller<Bytes>();
    // Calls the client directly because read() does not tell whether the completion ran before the
    // call returned.
    bool inCall = driver->onQueue([&] {
        client->readLogPage(0xC2, std::nullopt, std::nullopt, heard.completion<Bytes, Error>());
        return heard.calls() == 1;
    });
    EXPECT_TRUE(inCall);
    Heard<Bytes> h = heard.wait();
    EXPECT_FALSE(h.result);
    ASSERT_TRUE(h.error);
    EXPECT_TRUE(h.error->is(DriverError::driverDNE));

    Outcome o = refresh(&DeviceClient::refreshFWInfo);
    EXPECT_TRUE(o.inCall);
    ASSERT_TRUE(o.error);
    // The same cause has two faces: a plain read reports the missing port as driverDNE, while a
    // refresh turns it into decodeFailed as it does every failed read.
    EXPECT_TRUE(o.error->is(DriverError::decodeFailed));
    EXPECT_FALSE(driver->onQueue([&] { return client->fwinfo().has_value(); }));
    EXPECT_TRUE(harness->requests().all().empty());
}

// Each cause: the refresh reports decodeFailed, the decoding's line comes before the page's,
// and the record of the last good read stays.
TEST_P(Pages, AFailedRefreshKeepsTheCache)
{
    startModel();
    // A good read has to come first, or there would be no record whose survival the cases could
    // check.
    ASSERT_FALSE(refresh(&DeviceClient::refreshFWInfo).error);
    // The record is kept as its encoded text, so one string comparison covers every field that is
    // encoded.
    const std::string before = driver->onQueue([&] { return quiven::json::encode(*client->fwinfo()); });
    struct Case {
        const char* what;
        json injection;
        const char* cause;
    };
    // The three causes are a command the device fails, text that breaks off in the middle of the
    // JSON, and valid JSON with a string where the record wants another type. All three log the
    // same first line.
    const std::vector<Case> cases = {
        {"device status", {{"type", "fail"}, {"opcode", 2}, {"lid", 0xC2}}, "log page decode failed: "},
        {"malformed page", {{"type", "page"}, {"lid", 0xC2}, {"text", "{\"qvn\": "}}, "log page decode failed: "},
        {"wrong kind", {{"type", "page"}, {"lid", 0xC2}, {"text", R"({"qvn": {"slot": "one"}})"}},
         "log page decode failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the positions below cannot come from an earlier one.
        log.clear();
        inject(c.injection);
        Outcome o = refresh(&DeviceClient::refreshFWInfo);
        ASSERT_TRUE(o.error);
        EXPECT_TRUE(o.error->is(DriverError::decodeFailed));
        long cause = position(c.cause), line = position("fwinfo decode failed: ");
        // A missing message has position -1. If the cause is missing this check fails, and if the
        // page's line is missing the next one does, as -1 is never above the cause's position.
        EXPECT_GE(cause, 0);
        EXPECT_GT(line, cause);
        EXPECT_EQ(driver->onQueue([&] { return quiven::json::encode(*client->fwinfo()); }), before);
    }
    // The wrong kind is logged with the key path, the page's line with the short text.
    log.clear();
    // The injection is repeated because the one in the loop was spent by its read.
    inject({{"type", "page"}, {"lid", 0xC2}, {"text", R"({"qvn": {"slot": "one"}})"}});
    refresh(&DeviceClient::refreshFWInfo);
    EXPECT_TRUE(logged("slot"));
    EXPECT_TRUE(logged("fwinfo decode failed: The data couldn't be read because it isn't in the correct format."));
}

TEST_P(Pages, PortInformationIsBothPagesOrNeither)
{
    startModel();
    // One of the two pages is made to fail. The other must not be kept alone, so both records stay
    // empty.
    inject({{"type", "fail"}, {"opcode", 2}, {"lid", 0xD8}});
    Outcome o = refresh(&DeviceClient::refreshPortInfo);
    ASSERT_TRUE(o.error);
    EXPECT_TRUE(o.error->is(DriverError::decodeFailed));
    EXPECT_TRUE(logged("port info decode failed: "));
    driver->onQueue([&] {
        EXPECT_FALSE(client->ctlrPortInfo());
        EXPECT_FALSE(client->hostPortInfo());
    });
    // An empty array is valid JSON but not the object the page should be, so this time the
    // decoding fails rather than the read.
    inject({{"type", "page"}, {"lid", 0xD9}, {"text", "[]"}});
    ASSERT_TRUE(refresh(&DeviceClient::refreshPortInfo).error);
    driver->onQueue([&] { EXPECT_FALSE(client->hostPortInfo()); });
    // Nothing was undone after the two failures: each injection serves a single read, so this
    // refresh gets the device's own pages and fills both records.
    EXPECT_FALSE(refresh(&DeviceClient::refreshPortInfo).error);
    driver->onQueue([&] { EXPECT_TRUE(client->ctlrPortInfo() && client->hostPortInfo()); });
}

TEST_P(Pages, WhatAReadReturns)
{
    startModel();
    // A handoff page is not in the catalogue: read as unsupported, the whole buffer comes back.
    const uint8_t handoff = 0xF0 + 37 % 16;
    // For job 37 the page id is 0xF5, as 37 % 16 is 5. An injected page is needed because no job
    // is handing off here.
    inject({{"type", "page"}, {"lid", handoff}, {"text", R"({"jobid": 37})"}});
    Heard<Bytes> whole = read(handoff);
    ASSERT_TRUE(whole.result) << whole.error->localizedDescription();
    EXPECT_EQ(whole.result->size(), 1048576u);
    // The text is 13 bytes long, so index 13 is the first byte after it and must be zero filler.
    EXPECT_EQ(std::string(whole.result->begin(), whole.result->begin() + 13), R"({"jobid": 37})");
    EXPECT_EQ((*whole.result)[13], 0);
    // The same page read as JSON ends at its first zero byte.
    inject({{"type", "page"}, {"lid", handoff}, {"text", R"({"jobid": 37})"}});
    // Giving the type overrides the one the client would pick from the page id, and the result is
    // 13 bytes instead of a whole buffer.
    Heard<Bytes> cut = read(handoff, ControllerLogType::json);
    ASSERT_TRUE(cut.result);
    EXPECT_EQ(std::string(cut.result->begin(), cut.result->end()), R"({"jobid": 37})");
    // The core image has a buffer of its own size, and is as long as the device returned.
    EXPECT_EQ(quiven::ControllerLog::forRead(0xD3).bufferSize(), 104857600u);
    // The buffer is 100 times 1048576 bytes, yet the four bytes of this image come back as four,
    // without the filler that the uncatalogued page above kept.
    inject({{"type", "page"}, {"lid", 0xD3}, {"text", "core"}});
    Heard<Bytes> core = read(0xD3);
    ASSERT_TRUE(core.result);
    EXPECT_EQ(std::string(core.result->begin(), core.result->end()), "core");
}

TEST_P(Pages, AGivenPortIsUsedAsItIs)
{
    startModel();
    // Copied on the queue, since the client's state belongs to it. The scenario leaves a port
    // running, so the optional holds a value.
    DriverPort running = *driver->onQueue([&] { return client->runningPort(); });
    harness->requests().clear();
    ASSERT_TRUE(read(0xC2, std::nullopt, running).result);
    auto requests = harness->requests().all();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().cntlid, running.cntlid());
    // The first request asks for as much as the port can transfer at once.
    EXPECT_EQ(requests.front().dataLength, running.mdts());
    // A port record of no controller is not swapped for the running one.
    harness->requests().clear();
    // The running port is still there, so a client that fell back on it would leave a request in
    // the log. The error is not driverDNE, because a port was given.
    Heard<Bytes> other = read(0xC2, std::nullopt, DriverPort(std::nullopt, GetParam()));
    ASSERT_TRUE(other.error);
    EXPECT_FALSE(other.error->is(DriverError::driverDNE));
    EXPECT_TRUE(harness->requests().all().empty());
}

TEST_P(Pages, TheFaultRefreshReplacesOnlyTheDevicesFaults)
{
    startModel();
    quiven::LogFaultManagement appFaults = *quiven::json::decode<quiven::LogFaultManagement>("{}");
    // Stands for faults found by the application. It is set before both refreshes, so that the
    // last check can show that neither touched it.
    driver->onQueue([&] { client->faultsManager().setAppDetectedFaults(appFaults); });
    // The default of -1 makes a reply without a result count as a failure too.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fault"}, {"device", GetParam()},
                                {"fault", {{"event", "pool.degraded"}}}})
                  .value("result", -1),
              0);
    ASSERT_FALSE(refresh(&DeviceClient::refreshFaults).error);
    const std::string withFault =
        driver->onQueue([&] { return quiven::json::encode(*client->faultsManager().deviceDetectedFaults()); });
    EXPECT_NE(withFault.find("pool.degraded"), std::string::npos);
    // A page without faults leaves none.
    inject({{"type", "page"}, {"lid", 0xDE}, {"text", "{}"}});
    ASSERT_FALSE(refresh(&DeviceClient::refreshFaults).error);
    driver->onQueue([&] {
        // The record is still present after the empty page but lists nothing: the refresh replaces
        // the old faults instead of adding to them.
        EXPECT_TRUE(client->faultsManager().deviceDetectedFaults()->faults.empty());
        EXPECT_EQ(quiven::json::encode(*client->faultsManager().appDetectedFaults()),
                  quiven::json::encode(appFaults));
    });
}

TEST_P(Pages, AClientLetGoDuringTheReadHearsItIsGone)
{
    startModel();
    // The device holds the read back, so that the client can be let go while the answer is still
    // outstanding.
    inject({{"type", "hold"}, {"opcode", 2}});
    std::weak_ptr<DeviceClient> weak = client;
    auto heard = caller<bool>();
    driver->onQueue([&] { client->refreshFWInfo(heard.completion<Error>()); });
    // Detaching drops the reference an attached client keeps to itself, and the next two lines
    // drop the test's. All of it happens before the release below, or the refresh could finish
    // normally.
    detach(client);
    attached.clear();
    client.reset();
    // Exactly one released command proves that the read was in flight when the client was let go.
    ASSERT_EQ(harness->control({{"op", "release"}}).value("released", 0), 1);
    Heard<bool> h = heard.wait();
    ASSERT_TRUE(h.error);
    EXPECT_TRUE(h.error->is(DriverError::driverObjectDNE));
    // The pending read did not keep the client alive either, yet its caller was still answered.
    EXPECT_TRUE(weak.expired());
}

// Each case runs for every model in kModels, with portable() choosing the expectations that
// differ.
INSTANTIATE_TEST_SUITE_P(BothModels, Pages, ::testing::ValuesIn(ModelRoadFixture::kModels));

}  // namespace
