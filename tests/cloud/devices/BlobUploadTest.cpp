// The BLOB upload against the mock service and its storage listener (parts of 5 bytes): the
// byte ranges, the ETags in part order, each failing part with its line (never a part's query),
// start answers that cannot carry the data, and a run that never holds the client's queue.
#include "DevicesAPIFixture.h"
#include "support/WaitUntil.h"

#include <atomic>
#include <set>
#include <thread>

using Json = nlohmann::json;
using namespace quiven;

namespace {

using Uploaded = Completed<std::optional<DeviceAPIError>, std::optional<BlobUpload::OtherError>>;
using Metadata = std::optional<std::map<std::string, std::string>>;

// value() throws if the text can't be read, which would end the program before a test runs. The
// start request writes this time with milliseconds, as 12:00:00.000Z.
const Date kTs = fromRfc3339("2024-05-01T12:00:00Z").value();
// The stars stand for the device id in the mock's route patterns.
const std::string kStart = "POST /devices/v2/device/*/events/blob/upload";
const DeviceAPIError kUnrecoverable(DeviceAPIErrorTable::Case::unrecoverableBlobUpload);

// Turns the asynchronous upload into one call: the completion's two errors come back as a value,
// with a note of the thread they arrived on.
Uploaded upload(const DevicesAPIClient& client, std::string data, const Metadata& metadata = std::nullopt)
{
    return DevicesAPIFixture::wait<std::optional<DeviceAPIError>, std::optional<BlobUpload::OtherError>>(
        [&](auto done) {
            client.uploadBlob<std::string>(DevicesAPIFixture::mockToken(), kDevice, "diag.tgz", kTs,
                                           "application/gzip", std::move(data), "C-7", metadata, false, done);
        });
}

// "ok", "device:<name>", "other:<name>" or "other:<cloud error's reason>".
std::string outcome(const Uploaded& seen)
{
    const auto& [named, other] = seen.outputs;
    // At most one of the two errors may be set. No test expects "both", so a run that reports two
    // errors fails.
    if (named && other)
        return "both";
    if (named)
        return "device:" + std::string(named->rawValue());
    if (!other)
        return "ok";
    // The second output can hold either error type, so one name may arrive in two ways:
    // "device:UnrecoverableBlobUploadError" when the service answers with it,
    // "other:UnrecoverableBlobUploadError" when the client gives up by itself.
    if (const auto* device = std::get_if<DeviceAPIError>(&*other))
        return "other:" + std::string(device->rawValue());
    return "other:" + std::get<CloudAPIError>(*other).failureReason();
}

// A start answer whose part size and addresses can be chosen freely, so that they need not fit the
// data.
std::string startAnswer(int64_t partSize, const Json& urls)
{
    return Json{{"device_id", kDevice}, {"blob_id", "diag.tgz"}, {"ts", "2024-05-01T12:00:00Z"},
                {"correlation_id", "C-7"}, {"upload_id", "U-1"}, {"upload_part_size", partSize},
                {"upload_part_urls", urls}}
        .dump();
}

}  // namespace

// Adds to the base fixture a way to find the upload a test has just started, since the mock's
// state may list others too.
class BlobUploadTest : public DevicesAPIFixture {
protected:
    // The address of a part, counted from 1, without its query: the form in which log lines may
    // show it.
    std::string part(const std::string& uploadId, int n) const
    {
        return mock().storageBase() + "blob/" + uploadId + "/" + std::to_string(n);
    }
    void SetUp() override
    {
        DevicesAPIFixture::SetUp();
        // Ids that exist before the test are noted here, so they are never taken for its own
        // uploads.
        const Json state = control({{"op", "state"}});
        for (const auto& u : state["uploads"])
            before_.insert(u["upload_id"].get<std::string>());
    }
    // The upload this test started last (the state lists them by id): the one not seen before.
    Json lastUpload()
    {
        // Calling this changes the fixture: a new id is marked as seen and becomes the latest, and
        // later calls return the same upload with its current state until another one starts. If
        // two uploads started since the last call, the one listed last wins, so call it between
        // them when both matter.
        Json fresh, latest;
        const Json state = control({{"op", "state"}});
        for (const auto& u : state["uploads"]) {
            // insert() reports true only for an id not seen before.
            if (before_.insert(u["upload_id"].get<std::string>()).second)
                fresh = u;
            else if (u["upload_id"] == latest_)
                latest = u;
        }
        if (!fresh.is_null())
            latest_ = fresh["upload_id"];
        // The result is a null value as long as the test has started no upload.
        return fresh.is_null() ? latest : fresh;
    }
    void expectNoSecretInLines()
    {
        // The query of a part address carries its signature, which must not reach the log.
        for (const auto& line : cloudLines())
            EXPECT_EQ(line.find("signature="), std::string::npos) << line;
    }

private:
    // Upload ids already seen, both those from before the test and those lastUpload() has
    // returned.
    std::set<std::string> before_;
    // The id lastUpload() found last; empty until then.
    std::string latest_;
};

TEST_F(BlobUploadTest, TwelveBytesGoAsThreePartsAndAreJoined)
{
    // With parts of 5 bytes, 12 bytes are cut into 5 + 5 + 2.
    const auto seen = upload(client(), "0123456789ab");
    ASSERT_EQ(outcome(seen), "ok");
    EXPECT_FALSE(seen.onCallerThread);

    const auto api = logged("api");
    ASSERT_EQ(api.size(), 2u);
    // ordered_json keeps the keys in the order they were sent, so the comparison covers their
    // order too; the plain type would sort them.
    const auto start = nlohmann::ordered_json::parse(api[0]["body"].get<std::string>());
    // Metadata that was not given is sent as an empty object, not left out.
    EXPECT_EQ(start.dump(), R"({"blob_id":"diag.tgz","ts":"2024-05-01T12:00:00.000Z","size":12,)"
                            R"("content_type":"application/gzip","correlation_id":"C-7","metadata":{}})");
    const auto parts = logged("storage");
    ASSERT_EQ(parts.size(), 3u);
    const std::string id = lastUpload()["upload_id"];
    const char* bytes[] = {"01234", "56789", "ab"};
    std::vector<std::string> eTags;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i]["method"], "PUT");
        // rfind with position 0 tests for a prefix. The text ends at the question mark, so the
        // signature behind it is not compared.
        EXPECT_EQ(parts[i]["target"].get<std::string>().rfind("/blob/" + id + "/" + std::to_string(i + 1) + "?", 0), 0u);
        EXPECT_EQ(parts[i]["body"], bytes[i]);
        EXPECT_EQ(parts[i]["headers"]["content-type"], "application/gzip");
        // A part address brings its own signature, and the token for the API must not go to the
        // storage.
        EXPECT_FALSE(parts[i]["headers"].contains("authorization"));
    }
    const auto complete = Json::parse(api[1]["body"].get<std::string>());
    EXPECT_EQ(api[1]["target"], std::string("/devices/v2/device/") + kDevice + "/events/blob/upload/" + id + "/complete");
    EXPECT_EQ(complete["correlation_id"], "C-7");
    EXPECT_EQ(complete["etags"].size(), 3u);
    // The mock's own record confirms the end, not just the client's report.
    EXPECT_EQ(lastUpload()["completed"], true);
    EXPECT_EQ(cloudLines(), std::vector<std::string>{"BLOB upload successful: diag.tgz"});
}

TEST_F(BlobUploadTest, ShortDataIsOnePartAndNoDataNoPart)
{
    ASSERT_EQ(outcome(upload(client(), "abc", Metadata{{{"qvn_version", "5.0.3"}}})), "ok");
    auto parts = logged("storage");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["body"], "abc");
    EXPECT_EQ(Json::parse(logged("api").at(0)["body"].get<std::string>())["metadata"], (Json{{"qvn_version", "5.0.3"}}));

    ASSERT_EQ(outcome(upload(client(), "")), "ok");
    const auto api = logged("api");
    // The log keeps the first upload's two requests, so entries 2 and 3 are the start and
    // completion of the empty one.
    ASSERT_EQ(api.size(), 4u);
    EXPECT_EQ(Json::parse(api[2]["body"].get<std::string>())["size"], 0);
    // With no data the upload is still started and completed, with an empty list of ETags.
    EXPECT_EQ(Json::parse(api[3]["body"].get<std::string>())["etags"], Json::array());
    EXPECT_EQ(logged("storage").size(), 1u);  // the part of "abc" only
}

TEST_F(BlobUploadTest, AFailingPartEndsTheRunWithItsTextAndTheAddressWithoutQuery)
{
    // Only the second part is refused, so the first has already gone through when the run breaks
    // off.
    inject({{"route", "PUT /blob/*/2"}, {"kind", "raw"}, {"status", 403}, {"content_type", "text/plain"},
            {"body", "Request signature does not match"}});
    const auto seen = upload(client(), "0123456789ab");
    EXPECT_EQ(outcome(seen), "other:UnrecoverableBlobUploadError");
    const std::string id = lastUpload()["upload_id"];
    EXPECT_EQ(cloudLines(), std::vector<std::string>{"BLOB part upload failed, upload cancelled: "
                                                     "Request signature does not match (" + part(id, 2) + ")"});
    // The full line was compared above; this check covers each captured line, whatever its
    // wording.
    expectNoSecretInLines();
    // No third part and no completion; the upload stays open at the service.
    EXPECT_EQ(logged("storage").size(), 2u);
    // The one request is the start.
    EXPECT_EQ(logged("api").size(), 1u);
    EXPECT_EQ(lastUpload()["completed"], false);
    // The storage counted the first part only, not the refused one.
    EXPECT_EQ(lastUpload()["received"], 1);
    // ... until its part URLs expire.
    control({{"op", "clock"}, {"advance", 3601}});
    EXPECT_EQ(control({{"op", "state"}})["uploads"], Json::array());
    // The mock's clock goes back by the same amount, so the rest of the test doesn't run with
    // shifted time.
    control({{"op", "clock"}, {"advance", -3601}});

    // Below, the whole list of lines is compared, so the lines of the first run have to go.
    capture_->clear();
    // A status of 200 without an ETag is still a failure, because the completion has to name an
    // ETag for each part.
    inject({{"route", "PUT /blob/*/1"}, {"kind", "raw"}, {"status", 200}, {"content_type", "text/plain"}, {"body", ""}});
    EXPECT_EQ(outcome(upload(client(), "0123456789ab")), "other:UnrecoverableBlobUploadError");
    EXPECT_EQ(cloudLines(), std::vector<std::string>{"BLOB part upload failed, upload cancelled: ETag header missing "
                                                     "from BLOB part upload response. (" +
                                                     part(lastUpload()["upload_id"], 1) + ")"});
}

TEST_F(BlobUploadTest, ADelayedPartStillCompletesInPartOrder)
{
    // Part 1 is answered late. A client that sent the parts side by side and listed ETags as they
    // came would put this one last and fail the order check.
    inject({{"route", "PUT /blob/*/1"}, {"kind", "delay"}, {"ms", 150}});
    ASSERT_EQ(outcome(upload(client(), "0123456789ab")), "ok");
    EXPECT_EQ(lastUpload()["completed"], true);  // the mock checks the ETags' order
}

TEST_F(BlobUploadTest, StartAnswersThatCannotCarryTheDataFailBeforeAnyPart)
{
    const std::string storage = mock().storageBase() + "blob/U-1/";
    // The upload is 12 bytes throughout. At 5 bytes a part it needs exactly 3 parts: 2 hold only
    // 10 bytes, and a fourth would have nothing to carry. The last two rows use one part of 12
    // bytes, so the count fits and the address alone decides. The expected text for the http
    // address lacks the query that the answer contains.
    const struct {
        const char* name;
        std::string answer;
        std::string reason;
    } cases[] = {
        {"part size 0", startAnswer(0, Json::array()), "part size 0 is below 1"},
        {"too few parts", startAnswer(5, {storage + "1", storage + "2"}), "2 parts of 5 bytes do not cover 12 bytes"},
        {"too many parts", startAnswer(5, {storage + "1", storage + "2", storage + "3", storage + "4"}),
         "4 parts of 5 bytes do not cover 12 bytes"},
        {"no parts for data", startAnswer(5, Json::array()), "0 parts of 5 bytes do not cover 12 bytes"},
        {"http elsewhere", startAnswer(12, {"http://storage.example/blob/U-1/1?signature=s3cret"}),
         "part address http://storage.example/blob/U-1/1 is neither https nor http to this machine"},
        {"another scheme", startAnswer(12, {"ftp://127.0.0.1/blob/U-1/1"}),
         "part address ftp://127.0.0.1/blob/U-1/1 is neither https nor http to this machine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inject({{"route", kStart}, {"kind", "raw"}, {"status", 200}, {"content_type", "application/json"}, {"body", c.answer}});
        // Each case must produce exactly its own two lines.
        capture_->clear();
        EXPECT_EQ(outcome(upload(client(), "0123456789ab")), "other:UnrecoverableBlobUploadError");
        // The first line gives the precise reason, the second the general text of the error that
        // the completion receives.
        EXPECT_EQ(cloudLines(), (std::vector<std::string>{"BLOB upload start answer does not fit the data: " + c.reason,
                                                          "failed to start BLOB upload: An unrecoverable error "
                                                          "occurred during data upload."}));
        expectNoSecretInLines();
        // Removes the injected answer so that it can't be served to a later case.
        control({{"op", "inject"}, {"clear", true}});
    }
    // Checked once for all cases together: no part was sent, and each case made one API request,
    // so no completion followed.
    EXPECT_TRUE(logged("storage").empty());
    EXPECT_EQ(logged("api").size(), std::size(cases));  // the starts only
}

TEST_F(BlobUploadTest, TheStartsAndTheCompletionsErrorsArriveAsGiven)
{
    // An error class the enumeration knows comes back as the first output, unchanged.
    inject({{"route", kStart}, {"kind", "status"}, {"status", 400}, {"error_class", "RetryableBlobUploadError"}});
    EXPECT_EQ(outcome(upload(client(), "0123456789ab")), "device:RetryableBlobUploadError");
    EXPECT_EQ(cloudLines().back(), "failed to start BLOB upload: Error occured during data upload. The error is "
                                   "non-fatal and the request can be retried.");

    capture_->clear();
    // A 500 without an error class can't be matched to a device error, so it arrives as the second
    // output. Only the start of the text is pinned.
    inject({{"route", kStart}, {"kind", "raw"}, {"status", 500}, {"content_type", "application/json"}, {"body", "{}"}});
    EXPECT_EQ(outcome(upload(client(), "0123456789ab")).rfind("other:", 0), 0u);
    EXPECT_EQ(cloudLines().back().rfind("failed to start BLOB upload: ", 0), 0u);

    const std::string complete = "POST /devices/v2/device/*/events/blob/upload/*/complete";
    inject({{"route", complete}, {"kind", "raw"}, {"status", 200}, {"content_type", "application/json"},
            {"body", R"({"upload_completed":false})"}});
    capture_->clear();
    EXPECT_EQ(outcome(upload(client(), "0123456789ab")), "ok");  // the flag is not examined
    EXPECT_EQ(cloudLines().back(), "BLOB upload successful: diag.tgz");

    // The completion's error takes the same path as the start's: a known class becomes the first
    // output, although the parts were already stored.
    inject({{"route", complete}, {"kind", "status"}, {"status", 400}, {"error_class", "UnrecoverableBlobUploadError"}});
    EXPECT_EQ(outcome(upload(client(), "0123456789ab")), "device:UnrecoverableBlobUploadError");
}

TEST_F(BlobUploadTest, ARunNeverHoldsTheClientsQueue)
{
    // The mock keeps back the answer to part 1 until the release below, so the upload is certain
    // to be unfinished in between.
    inject({{"route", "PUT /blob/*/1"}, {"kind", "hold"}});
    // Both requests must go through this one client; with a second client the test would prove
    // nothing about a shared queue.
    const DevicesAPIClient shared = client();
    // The flag is owned jointly with the completion, which may still run after a failed assertion
    // has ended the test.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    shared.uploadBlob<std::string>(mockToken(), kDevice, "held.tgz", kTs, "text/plain", "0123456789ab", std::nullopt,
                                   std::nullopt, false,
                                   [finished](std::optional<DeviceAPIError>, std::optional<BlobUpload::OtherError>) {
                                       *finished = true;
                                   });
    // The first part has arrived (the mock keeps it) and its answer is held.
    auto received = [&] {
        // There may be no upload yet, in which case the value is null and counts as 0 parts
        // received.
        const Json u = lastUpload();
        return u.is_object() ? u.value("received", 0) : 0;
    };
    quiven::test::waitUntil([&] { return received() >= 1; }, std::chrono::seconds(10), std::chrono::milliseconds(1));
    // The wait may also end by running out of time, so the count is asked for again before going
    // on.
    ASSERT_EQ(received(), 1);
    // Meanwhile another request of the same client completes.
    const auto other = wait<std::optional<VorcastEventSubmission>, std::optional<DeviceAPIError>,
                            std::optional<CloudAPIError>>(
        [&](auto done) { shared.submitVorcastEvent(mockToken(), kDevice, {}, done); });
    EXPECT_TRUE(std::get<0>(other.outputs));
    // This has to be checked before the release; afterwards the upload may finish at once and the
    // check would say nothing.
    EXPECT_FALSE(*finished);
    control({{"op", "release"}});
    quiven::test::waitUntil([&] { return bool(*finished); }, std::chrono::seconds(20), std::chrono::milliseconds(1));
    EXPECT_TRUE(*finished);
    EXPECT_TRUE(capture_->contains("BLOB upload successful: held.tgz"));
}

TEST_F(BlobUploadTest, NoCompletionGivenTheRunStillEnds)
{
    // No completion is passed, so the log line is the only sign of the end that the test can wait
    // for. The 7 bytes make two parts, 5 + 2, so the run also has to get from one part to the next
    // without one.
    client().uploadBlob<std::string>(mockToken(), kDevice, "quiet.tgz", kTs, "text/plain", "0123456", std::nullopt,
                                     std::nullopt, false, nullptr);
    quiven::test::waitUntil([&] { return capture_->contains("BLOB upload successful: quiet.tgz"); }, std::chrono::seconds(20),
                            std::chrono::milliseconds(1));
    EXPECT_TRUE(capture_->contains("BLOB upload successful: quiet.tgz"));
}
