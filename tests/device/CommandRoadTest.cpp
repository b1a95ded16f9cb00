// The command road end to end, through the driver library and the stand-in: a formats read, a
// signature and a refused command each reach their caller once, on the driver client's queue,
// after the front half has returned; a device without a running port refuses at once and
// sends nothing; a command the library cannot set up reports from inside the call; and a
// command in flight keeps its device client.
#include "device/RoadFixture.h"

#include "device/AsyncData.h"
#include "device/CommandRoad.h"
#include "device/FormatsData.h"
#include "device/LogPageData.h"
#include "device/SignData.h"
#include "device/UpdateFirmwareData.h"
#include "security/Base64.h"
#include "security/Crypto.h"
#include "security/CryptoECDSA.h"
#include "security/Encoding.h"

#include <fmt/format.h>

using quiven::AsyncData;
using quiven::CommandRoad;
using quiven::ControllerLog;
using quiven::DeviceClient;
using quiven::DriverError;
using quiven::DriverPort;
using quiven::FormatsData;
using quiven::LogPageData;
using quiven::SignData;
using quiven::UpdateFirmwareData;
using Error = std::optional<quiven::LocalizedError>;
using Text = std::optional<std::string>;
using Bytes = std::optional<std::vector<uint8_t>>;
using Formats = std::vector<nvme_identify_lbaf>;
using nlohmann::json;

namespace {

// Drives CommandRoad::run with real contexts and driver calls. A test passes a completion wrapped
// by noting(), a function that builds the context and one that issues the command; run() then
// tells whether the completion had already fired when the front half returned, and the Heard value
// tells what arrived and on which queue.
class Road : public RoadFixture {
protected:
    // Runs the front half on the driver client's queue; whether the caller had heard before it
    // returned.
    template <class Context, class Make, class Call>
    bool run(const typename Context::Completion& completion, Make make, Call call)
    {
        // Clearing the flag, running the front half and reading the flag happen in one block on
        // the queue. A completion that is queued behind this block may set the flag later, but the
        // answer has been taken by then.
        return driver->onQueue([&] {
            heardInCall = false;
            CommandRoad::run<Context>(*client, completion, make, call);
            return heardInCall;
        });
    }
    // A completion that notes whether it ran inside the front half, then reports.
    template <class Result, class F>
    auto noting(F report)
    {
        // The flag is set before the report goes out, so it is already in place when the report
        // wakes a waiting test. The lambda holds this, so the fixture must outlive the command.
        return [this, report](auto result, Error error) {
            heardInCall = true;
            report(std::move(result), std::move(error));
        };
    }
    // Fits contexts whose constructor takes just the device client and the completion. SignData
    // and LogPageData need more, so their tests pass lambdas of their own.
    template <class Context>
    static auto maker()
    {
        return [](std::shared_ptr<DeviceClient> self, typename Context::Completion completion) {
            return std::make_shared<Context>(std::move(self), std::move(completion));
        };
    }
    uint32_t connection() const { return client->connectHandle(); }

    bool heardInCall = false;  // on the driver client's queue
};

TEST_F(Road, TheFormatsReadReachesTheCallerAfterTheCallReturned)
{
    startRoad([](json& s) {
        s["devices"][0]["lbaFormats"] = {{{"ms", 0}, {"lbads", 9}}, {{"ms", 8}, {"lbads", 12}, {"rp", 2}}};
        for (auto& n : s["devices"][0]["namespaces"])
            n["lbaf"] = 1;
    });
    auto c = caller<Formats>();
    EXPECT_FALSE(run<FormatsData>(noting<Formats>(c.completion<Formats, Error>()), maker<FormatsData>(),
                                  [&](const DriverPort& port, FormatsData& data, void* value) {
                                      // 0xFFFFFFFF is the NVMe broadcast namespace id: the command
                                      // asks for what the namespaces have in common, not for one
                                      // of them.
                                      driver_identify(connection(), port.cntlid(), 0xFFFFFFFF, data.formatsOutput,
                                                      4096, quiven::formatsDone, value);
                                  }));
    Heard<Formats> heard = c.wait();
    EXPECT_FALSE(heard.error);
    EXPECT_TRUE(heard.onQueue);
    // An entry packs ms in its low 16 bits, lbads from bit 16 and rp from bit 24. The two set
    // above therefore read 0x00090000 and 0x020C0008.
    EXPECT_EQ(heard.result, (Formats{9u << 16, 8u | 12u << 16 | 2u << 24}));
}

TEST_F(Road, TheDeviceSignsTheAuthToken)
{
    startRoad();
    const std::string input = "eyJ0eXAiOiJKV1QiLCJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJ0ZXN0In0";
    // The command takes the SHA-256 digest, so the test computes it here. The verification below
    // is given the whole input instead, because its algorithm is the message kind, which hashes
    // for itself.
    const std::vector<uint8_t> digest = quiven::Crypto::Digest(quiven::Crypto::Hash::sha256)
                                            .compute({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
    auto c = caller<Text>();
    run<SignData>(
        noting<Text>(c.completion<Text, Error>()),
        [&](std::shared_ptr<DeviceClient> self, SignData::Completion completion) {
            // The digest and the input are captured by reference, which holds because the context
            // is built inside run(), while both locals still exist.
            return std::make_shared<SignData>(std::move(self), digest, input, std::move(completion));
        },
        [&](const DriverPort& port, SignData& data, void* value) {
            driver_cmd_get_auth_token(connection(), port.cntlid(), data.signInput, 4096, data.signOutput, 4096,
                                      quiven::signDone, value);
        });
    Heard<Text> heard = c.wait();
    ASSERT_TRUE(heard.result) << (heard.error ? heard.error->localizedDescription() : "");
    EXPECT_EQ(driver->onQueue([&] { return client->deviceAuthToken(); }), heard.result);
    // The last part is the device's own signature of the input.
    const std::string& token = *heard.result;
    // The dot belongs to the comparison: once it is known to be there, everything after
    // input.size() + 1 is the signature.
    ASSERT_EQ(token.substr(0, input.size() + 1), input + ".");
    auto signature = quiven::base64Decode(quiven::Encoding::b64urlToBase64(token.substr(input.size() + 1)));
    ASSERT_TRUE(signature);
    auto point = quiven::Encoding::hexStringToBytes(harness->sim().state()["devices"][0]["publicKey"].get<std::string>());
    ASSERT_TRUE(point);
    auto key = quiven::Crypto::ECDSA::withKeys(*point, std::nullopt, quiven::Crypto::Hash::sha256,
                                               quiven::Crypto::Curve::p256,
                                               platform::security::kSecKeyAlgorithmECDSASignatureMessageX962SHA256);
    ASSERT_TRUE(key);
    auto verified = quiven::Crypto::verifySignature(key->publicKey, {reinterpret_cast<const uint8_t*>(input.data()), input.size()},
                                                    *signature, key->signingAlgo);
    // The first half says that the check could be carried out, the second that the signature
    // matched.
    EXPECT_TRUE(verified && *verified);
}

TEST_F(Road, ARefusedCommandGivesItsErrorAndThenAsksForARefresh)
{
    startRoad();
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"status", nvmeStatus(7, 9)}});
    // Starting the road may have asked for refreshes already, so the count is taken before the
    // command and exactly one more is awaited after its error.
    const size_t refreshes = driver->onQueue([&] { return driver->refreshes.size(); });
    auto c = caller<bool>();
    auto report = c.completion<bool, Error>();
    // The completion of AsyncData carries an error and no result. The lambda adds a fixed true to
    // suit the caller's two arguments, so the error is what counts here.
    run<AsyncData>([&, report](Error e) { report(true, std::move(e)); }, maker<AsyncData>(),
                   [&](const DriverPort& port, AsyncData&, void* value) {
                       driver_cmd_set_mute(connection(), port.cntlid(), true, quiven::asyncDone, value);
                   });
    Heard<bool> heard = c.wait();
    ASSERT_TRUE(heard.error);
    EXPECT_TRUE(heard.error->is(DriverError::incorrectPassword));
    EXPECT_TRUE(driver->waitFor([&] { return driver->refreshes.size() == refreshes + 1; }));
    // The logged number is the injected status as packed: type 7 and code 9 give (7 << 8 | 9) << 1
    // = 0xe12.
    EXPECT_TRUE(logged("async error: 0xe12: incorrect password"));
}

TEST_F(Road, WithoutARunningPortTheCallerHearsAtOnceAndNothingIsSent)
{
    startRoad();
    // The answer is checked because the rest depends on it: with the port still running, the
    // commands below would really be issued.
    ASSERT_EQ(harness->control({{"op", "port.state"}, {"device", kDorvex}, {"cntlid", 1}, {"state", "PS_LINK"}}),
              json({{"result", 0}}));
    // From here on the record must stay empty, so what the start of the road sent is dropped
    // first.
    harness->requests().clear();
    auto formats = caller<Formats>();
    // True means that the completion ran inside the call. The function that would issue the
    // command fails the test if it is ever reached.
    EXPECT_TRUE(run<FormatsData>(noting<Formats>(formats.completion<Formats, Error>()), maker<FormatsData>(),
                                 [](const DriverPort&, FormatsData&, void*) { ADD_FAILURE() << "sent"; }));
    Heard<Formats> heard = formats.wait();
    EXPECT_TRUE(heard.result.empty());
    ASSERT_TRUE(heard.error);
    EXPECT_TRUE(heard.error->is(DriverError::driverDNE));
    // The firmware update names the device even so.
    auto update = caller<std::string>();
    EXPECT_TRUE(run<UpdateFirmwareData>(noting<std::string>(update.completion<std::string, Error>()),
                                        maker<UpdateFirmwareData>(),
                                        [](const DriverPort&, UpdateFirmwareData&, void*) { ADD_FAILURE() << "sent"; }));
    // The result is compared although the command was refused: it still carries the device's name,
    // where the formats read above gave an empty list.
    EXPECT_EQ(update.wait().result, kDorvex);
    EXPECT_TRUE(harness->requests().all().empty());
}

TEST_F(Road, ACommandTheLibraryCannotSetUpReportsAfterTheCallReturned)
{
    startRoad();
    // Page id 255 is no page: the library calls back from inside the call, on this queue.
    auto c = caller<Bytes>();
    // The library's callback comes while the front half is still running, yet the caller must not
    // hear before it has returned; the outcome is passed on afterwards, on the same queue.
    EXPECT_FALSE(run<LogPageData>(
        noting<Bytes>(c.completion<Bytes, Error>()),
        [](std::shared_ptr<DeviceClient> self, LogPageData::Completion completion) {
            // The log is made for the same page id that the command asks for, and the line checked
            // at the end names it as lid 0xff.
            return std::make_shared<LogPageData>(ControllerLog::forRead(0xFF), std::move(self), 4096, std::move(completion));
        },
        [&](const DriverPort& port, LogPageData& data, void* value) {
            driver_cmd_get_log_page({client->userClientVersion(), connection()}, {port.mdts(), port.cntlid()}, 0xFF, 0,
                                    quiven::logPageDone, {data.logOutput, data.logSize}, value);
        }));
    Heard<Bytes> heard = c.wait();
    ASSERT_TRUE(heard.error);
    // Type 7 and code 5 pack to (7 << 8 | 5) << 1 = 0xe0a, the number in the log line below.
    EXPECT_TRUE(heard.error->is(DriverError::connectionError(7, 5)));
    EXPECT_TRUE(heard.onQueue);
    EXPECT_TRUE(logged("logPageDone: lid 0xff error 0xe0a"));
}

TEST_F(Road, ACommandInFlightKeepsItsDeviceClient)
{
    startRoad();
    // With the hold in place the device gives no answer until the release below, so the command is
    // certain to be in flight while the owners let go.
    harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}});
    // A weak pointer watches the client without adding to its owners; a shared one would keep it
    // alive and hide the effect.
    std::weak_ptr<DeviceClient> weak = client;
    auto c = caller<bool>();
    auto report = c.completion<bool, Error>();
    // The completion captures the report and nothing else, so it does not keep the device client
    // alive by itself.
    run<AsyncData>([report](Error e) { report(true, std::move(e)); }, maker<AsyncData>(),
                   [&](const DriverPort& port, AsyncData&, void* value) {
                       driver_cmd_set_mute(connection(), port.cntlid(), true, quiven::asyncDone, value);
                   });
    // The driver client lets the device client go while the command waits on the device.
    detach(client);
    // The fixture's own references go too, here and in the next line. If the client is still alive
    // after that, the waiting command is what holds it.
    attached.clear();
    client.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(c.calls(), 0);
    // A count of 1 shows that the mute command really was held, so the checks above were made
    // before its answer.
    ASSERT_EQ(harness->control({{"op", "release"}}).value("released", 0), 1);
    Heard<bool> heard = c.wait();
    EXPECT_FALSE(heard.error);
    // Once its last block has run, nothing holds it.
    driver->onQueue([] {});
    // The wait can end while the block that called the completion is still finishing and holds its
    // context. The empty block takes its turn behind that one, so the last reference is gone by
    // now.
    EXPECT_TRUE(weak.expired());
}

}  // namespace
