// The telemetry routes: a batch of events judged event by event, the refusals of a whole batch,
// the device events kept, and multi-part uploads with signed, expiring part URLs.
#include "CloudTest.h"

using nlohmann::json;

namespace {


// Accepted and counted like any event, but not listed by the device_evts route, which the paging
// test relies on.
json metadataEvent(const std::string& fguid, const std::string& ts = "2026-12-17T07:00:00.000Z")
{
    return {{"evt_data", {{"evt_type", "DCSM_GENERAL_METADATA"}, {"metadata", {{"ctlr", {{"temp", 41}}}}}, {"metadata_key_attrs", json::object()}}},
            {"device_id", fguid},
            {"ts", ts},
            {"evt_sub", "qcsn_" + fguid}};
}

// The time goes in three places: the event's own ts, the one inside evt_data, and the mguid.
// Events built with different times therefore differ in mguid as well.
json deviceEvent(const std::string& fguid, const std::string& fru, const std::string& ts)
{
    return {{"evt_data",
             {{"evt_type", "DEVICE_EVENT"}, {"resolve", nullptr}, {"data", {{"slot", 3}}}, {"event", "ssd.hot"},
              {"mguid", "m-" + ts}, {"fguid", fguid}, {"ts", ts}, {"visible", true}, {"prio", "hi"}, {"fru", fru}}},
            {"device_id", fguid},
            {"ts", ts},
            {"evt_sub", "qcsn_" + fguid}};
}

class Telemetry : public CloudTest {
protected:
    void adjust(sim::cloud::ServiceOptions& o) override
    {
        // Both devices belong to the same organisation, so when an event of kOtherDevice is
        // rejected the reason is the device in the route, not the organisation.
        o.scenario["devices"] = {{{"fguid", kDevice}, {"publicKey", kAnyPoint}, {"org_id", kAcme}},
                                 {{"fguid", kOtherDevice}, {"publicKey", kAnyPoint}, {"org_id", kAcme}}};
        // bob has agreed to send device telemetry, alice has not.
        o.scenario["users"][1]["consents"] = {{"services_agreement", true}, {"optional_consents", {"device_telemetry"}}};
        // Small enough that ten bytes make three parts, the last of them short.
        o.uploadPartSize = 4;
    }
    void SetUp() override
    {
        // The base comes first; the token is asked for only once its set-up is done.
        CloudTest::SetUp();
        bob = accessToken("bob@acme.test");
    }
    // The route names kDevice whatever the events say, which is how a batch can carry an event of
    // another device.
    std::string device(const std::string& rest) const { return api("devices/v2/device/" + std::string(kDevice) + rest); }
    // A list of one element is written json::array({e}): braces around one value make that value.
    HttpResult submit(const json& events, const std::string& token)
    {
        return http.api("POST", device("/events"), token, {{"events", events}});
    }

    // An access token, not a name. It ends with the hour on the mock's clock, so a test that moves
    // the clock further has to ask for a new one.
    std::string bob;
};

TEST_F(Telemetry, EventsAreJudgedOneByOne)
{
    // The middle event is of another device. It alone is turned down, while the batch still
    // answers 200 and its neighbours are accepted.
    auto r = submit({metadataEvent(kDevice), metadataEvent(kOtherDevice), deviceEvent(kDevice, "FAN1", "2026-12-17T07:01:00.000Z")}, bob);
    ASSERT_EQ(r.status, 200) << r.body;
    // Accepted events are named by four fields in the order sent, with evt_type lifted out of
    // evt_data to the top level.
    EXPECT_EQ(r.json["accepted_evts"],
              (json{{{"device_id", kDevice}, {"ts", "2026-12-17T07:00:00.000Z"}, {"evt_type", "DCSM_GENERAL_METADATA"},
                     {"evt_sub", std::string("qcsn_") + kDevice}},
                    {{"device_id", kDevice}, {"ts", "2026-12-17T07:01:00.000Z"}, {"evt_type", "DEVICE_EVENT"},
                     {"evt_sub", std::string("qcsn_") + kDevice}}}));
    ASSERT_EQ(r.json["rejected_evts"].size(), 1u);
    EXPECT_EQ(r.json["rejected_evts"][0]["device_id"], kOtherDevice);
    EXPECT_EQ(r.json["rejected_evts"][0]["retryable"], false);

    // Missing consent is not a refusal of the request: alice gets 200 with her event in the
    // rejected list, whereas a user of another organisation gets 403 below.
    auto unconsented = submit(json::array({metadataEvent(kDevice)}), accessToken("alice@acme.test"));
    ASSERT_EQ(unconsented.status, 200) << unconsented.body;
    EXPECT_EQ(unconsented.json["accepted_evts"], json::array());
    EXPECT_EQ(unconsented.json["rejected_evts"][0]["retryable"], false);
    EXPECT_FALSE(unconsented.json["rejected_evts"][0]["rejection_reason"].get<std::string>().empty());
    // An empty list is a valid batch with two empty answers; a body without the list is the 422
    // case below.
    EXPECT_EQ(submit(json::array(), bob).json, (json{{"accepted_evts", json::array()}, {"rejected_evts", json::array()}}));

    json tooMany = json::array();
    // 101 is the first count over the limit of 100.
    for (int i = 0; i < 101; ++i)
        tooMany.push_back(metadataEvent(kDevice));
    // The lambdas hold references to tooMany and bob and run only inside expectRefusals(), so both
    // have to live until then. A badly written time refuses the whole batch, unlike a wrong
    // device, which costs only its own event.
    const Refusal cases[] = {
        {"over 100 events", [&] { return submit(tooMany, bob); }, 400, "TooManyEventsSubmittedError"},
        {"a time that is no RFC 3339 date", [&] { return submit(json::array({metadataEvent(kDevice, "2026-12-17 07:00:00")}), bob); }, 400,
         "InvalidRFC3339TimestampError"},
        {"no event", [&] { return submit(json::array({{{"device_id", kDevice}}}), bob); }, 422, ""},
        {"no list", [&] { return http.api("POST", device("/events"), bob, json::object()); }, 422, ""},
        {"another organisation", [&] { return submit(json::array({metadataEvent(kDevice)}), accessToken("carol@other.test")); }, 403,
         "AccessDeniedError"},
        {"no token", [&] { return submit(json::array({metadataEvent(kDevice)}), ""); }, 401, ""},
    };
    // The count of 2 checked afterwards is the two events accepted from the first batch; alice's
    // rejected event was not kept either.
    expectRefusals(cases);
    // Refused batches keep nothing.
    EXPECT_EQ(control({{"op", "state"}})["events"], 2);
}

TEST_F(Telemetry, DeviceEventsComePageByPage)
{
    // Three device events and one metadata event are accepted, but the pages below hold three
    // records in all: two on the first and one on the second.
    ASSERT_EQ(submit({deviceEvent(kDevice, "FAN1", "2026-12-17T07:01:00.000Z"), deviceEvent(kDevice, "SSD2", "2026-12-17T07:02:00.000Z"),
                      deviceEvent(kDevice, "FAN1", "2026-12-17T07:03:00.000Z"), metadataEvent(kDevice)},
                     bob)
                  .json["accepted_evts"]
                  .size(),
              4u);
    auto first = http.api("GET", device("/events/device_evts?page_size=2"), bob);
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(first.json["results"].size(), 2u);
    EXPECT_EQ(first.json["more_results"], true);
    const json& record = first.json["results"][0];
    EXPECT_EQ(record["event"], "ssd.hot");
    EXPECT_EQ(record["data"], (json{{"slot", 3}}));
    // The event was sent with a null resolve, and the record lists it as not resolved.
    EXPECT_EQ(record["resolved"], false);
    auto second = http.api("GET", device("/events/device_evts?page_size=2&page_marker=" + first.json["page_marker"].get<std::string>()), bob);
    EXPECT_EQ(second.json["results"].size(), 1u);
    EXPECT_EQ(second.json["more_results"], false);
    // The last page carries no marker, so a client has to look at more_results before it reads
    // one.
    EXPECT_FALSE(second.json.contains("page_marker"));
    // Both filters have to hold. FAN1 has events at 07:01 and 07:03, and the start of 07:02 drops
    // the earlier; SSD2 at 07:02 falls to the fru filter. That leaves the one at 07:03.
    auto fan = http.api("GET", device("/events/device_evts?page_size=10&fru=FAN1&start_ts=2026-12-17T07:02:00.000Z"), bob);
    ASSERT_EQ(fan.json["results"].size(), 1u);
    EXPECT_EQ(fan.json["results"][0]["ts"], "2026-12-17T07:03:00.000Z");
    // page_size has no default: leaving it out is a 422.
    EXPECT_EQ(http.api("GET", device("/events/device_evts"), bob).status, 422);
}

TEST_F(Telemetry, AMultipartUploadWithSignedExpiringPartUrls)
{
    const std::string data = "0123456789";  // parts of 4: "0123", "4567", "89"
    auto start = http.api("POST", device("/events/blob/upload"), bob,
                          {{"blob_id", "diag.tgz"}, {"ts", "2026-12-17T07:00:00.000Z"}, {"size", data.size()},
                           {"content_type", "application/gzip"}, {"metadata", {{"qvn_version", "1.0"}}}});
    ASSERT_EQ(start.status, 200) << start.body;
    EXPECT_EQ(start.json["device_id"], kDevice);
    EXPECT_EQ(start.json["upload_part_size"], 4);
    // 36 characters is the length of a UUID in its usual text form.
    EXPECT_EQ(start.json["correlation_id"].get<std::string>().size(), 36u);
    const auto urls = start.json["upload_part_urls"].get<std::vector<std::string>>();
    // Ten bytes in parts of 4 round up to three URLs.
    ASSERT_EQ(urls.size(), 3u);
    // rfind with position 0 matches only at the very start, so this checks that the URL begins
    // with the storage base.
    EXPECT_EQ(urls[0].rfind(mock->storageBase(), 0), 0u);
    std::vector<std::string> etags;
    for (size_t i = 0; i < urls.size(); ++i) {
        // For the last part, i = 2, substr starts at 8 and stops at the end of the data, giving
        // "89".
        auto part = http.send("PUT", urls[i], data.substr(i * 4, 4), {{"Content-Type", "application/gzip"}});
        ASSERT_EQ(part.status, 200) << part.body;
        // Kept in part order, which is the order the completion demands.
        etags.push_back(part.header("ETag"));
        EXPECT_FALSE(etags.back().empty());
    }
    const std::string complete = device("/events/blob/upload/" + start.json["upload_id"].get<std::string>() + "/complete");
    auto completeWith = [&](const json& tags) {
        return http.api("POST", complete, bob, {{"blob_id", "diag.tgz"}, {"ts", "2026-12-17T07:00:00.000Z"}, {"etags", tags}});
    };
    const Refusal refused[] = {
        {"out of order", [&] { return completeWith({etags[1], etags[0], etags[2]}); }, 400, "UnrecoverableBlobUploadError"},
        {"one missing", [&] { return completeWith({etags[0], etags[1]}); }, 400, "UnrecoverableBlobUploadError"},
        {"no list", [&] { return http.api("POST", complete, bob, {{"blob_id", "diag.tgz"}, {"ts", "x"}}); }, 422, ""},
    };
    // Despite the name of their error, these refusals leave the upload open: the right list of
    // tags completes it straight afterwards.
    expectRefusals(refused);
    auto done = completeWith(etags);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json, (json{{"upload_completed", true}}));
    EXPECT_EQ(completeWith(etags).errorClass(), "UnrecoverableBlobUploadError");  // only once
    const json uploads = control({{"op", "state"}})["uploads"];
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["completed"], true);

    // A part URL taken apart or put together otherwise is refused, and so is one past its time.
    auto second = http.api("POST", device("/events/blob/upload"), bob,
                           {{"blob_id", "b"}, {"ts", "2026-12-17T07:00:00Z"}, {"size", 8}, {"content_type", "text/plain"}});
    const auto fresh = second.json["upload_part_urls"].get<std::vector<std::string>>();
    // Eight bytes are exactly two parts of 4, with no empty third one.
    ASSERT_EQ(fresh.size(), 2u);
    // The second part's path with the first part's query. Both halves are genuine, so the refusal
    // shows that a signature holds for its own part only.
    std::string otherPart = fresh[1].substr(0, fresh[1].find('?')) + fresh[0].substr(fresh[0].find('?'));
    std::string laterExpiry = fresh[0];
    // "expires=" is 8 characters long, so this overwrites the first digit of the time with a 9 and
    // leaves the signature as it was. The 403 shows that the expiry is covered by the signature.
    laterExpiry.replace(laterExpiry.find("expires=") + 8, 1, "9");
    const Refusal forged[] = {
        {"another part's signature", [&] { return http.send("PUT", otherPart, "abcd"); }, 403, ""},
        {"a later expiry", [&] { return http.send("PUT", laterExpiry, "abcd"); }, 403, ""},
        {"no signature", [&] { return http.send("PUT", fresh[0].substr(0, fresh[0].find('?')), "abcd"); }, 403, ""},
    };
    expectRefusals(forged);
    // The same URL unaltered is accepted, so the refusals above came from the changes and not from
    // the upload's state.
    EXPECT_EQ(http.send("PUT", fresh[0], "abcd").status, 200);
    ASSERT_EQ(control({{"op", "state"}})["uploads"].size(), 2u);
    // One second past the hour that the part URLs last. Before this step the state still listed
    // both uploads.
    advanceClock(3601);
    EXPECT_EQ(http.send("PUT", fresh[1], "efgh").status, 403);
    // At their URLs' expiry both uploads are gone, the open one with the completed one: nothing
    // could finish the open one any more.
    EXPECT_EQ(control({{"op", "state"}})["uploads"], json::array());
    // (bob's token has ended with the hour too.)
    auto late = http.api("POST", device("/events/blob/upload/" + second.json["upload_id"].get<std::string>() + "/complete"),
                         accessToken("bob@acme.test"), {{"blob_id", "b"}, {"ts", "2026-12-17T07:00:00Z"}, {"etags", json::array()}});
    // The id no longer names an upload, and that gives the same error class as a wrong list of
    // tags.
    EXPECT_EQ(late.errorClass(), "UnrecoverableBlobUploadError");
}

TEST_F(Telemetry, AnEventSentAgainIsAcceptedAgainAndKeptOnce)
{
    const json event = deviceEvent(kDevice, "FAN1", "2026-12-17T07:01:00.000Z");
    ASSERT_EQ(submit(json::array({event}), bob).json["accepted_evts"].size(), 1u);
    // The same identifier, its time written without the fraction, beside one new event.
    json again = event;
    // Only the outer time is rewritten. With and without ".000" it is the same instant, so the
    // service has to compare times and not their text to see the repeat.
    again["ts"] = "2026-12-17T07:01:00Z";
    auto r = submit({again, metadataEvent(kDevice)}, bob);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.json["accepted_evts"].size(), 2u);
    EXPECT_EQ(r.json["accepted_evts"][0]["ts"], "2026-12-17T07:01:00Z");  // echoed as sent
    EXPECT_EQ(r.json["rejected_evts"], json::array());
    const json state = control({{"op", "state"}});
    // The first event and the metadata event; the repeat is accepted in the answer but adds only
    // to the device's duplicates.
    EXPECT_EQ(state["events"], 2);
    EXPECT_EQ(state["duplicates"], (json{{kDevice, 1}}));
    // Another subject is another event.
    json otherSubject = event;
    otherSubject["evt_sub"] = "qcsn_other";
    // Time and device are the same as before, so the subject alone makes this a new event, and the
    // count goes from 2 to 3.
    submit(json::array({otherSubject}), bob);
    EXPECT_EQ(control({{"op", "state"}})["events"], 3);
    // Two of the three kept events are device events, one for each subject; the metadata event is
    // not listed.
    EXPECT_EQ(http.api("GET", device("/events/device_evts?page_size=10"), bob).json["results"].size(), 2u);
}

TEST_F(Telemetry, SetVerdictsSkipOmitRejectAndNameEventsNeverSent)
{
    // An unknown device and a negative count are both answered with an error.
    EXPECT_TRUE(control({{"op", "events.verdicts"}, {"fguid", "no-such-device"}}).contains("error"));
    EXPECT_TRUE(control({{"op", "events.verdicts"}, {"fguid", kDevice}, {"omit", -1}}).contains("error"));
    const json set = control({{"op", "events.verdicts"}, {"fguid", kDevice}, {"after", 1}, {"omit", 1}, {"reject", 1},
                              {"retryable", true}, {"reason", "busy"}, {"phantom", 1}});
    ASSERT_FALSE(set.contains("error")) << set.dump();
    // Read before the batch, so that the check at the end measures only what this batch adds.
    const size_t kept = control({{"op", "state"}})["events"].get<size_t>();
    json events = json::array();
    // Four different times make four different events; equal ones would count as repeats, and the
    // answer could not be matched to what was sent.
    for (const char* ts : {"2026-12-18T01:00:00.000Z", "2026-12-18T01:00:01.000Z", "2026-12-18T01:00:02.000Z",
                           "2026-12-18T01:00:03.000Z"})
        events.push_back(metadataEvent(kDevice, ts));
    auto r = submit(events, bob);
    ASSERT_EQ(r.status, 200) << r.body;
    // The first as usual, the second left out, the third rejected as asked, the fourth as usual,
    // and one more accepted that was never sent.
    ASSERT_EQ(r.json["accepted_evts"].size(), 3u);
    EXPECT_EQ(r.json["accepted_evts"][0]["ts"], "2026-12-18T01:00:00.000Z");
    // The fourth event sent sits second in the answer, and the omitted one is in neither list, so
    // a client has to match entries by their fields and not by position.
    EXPECT_EQ(r.json["accepted_evts"][1]["ts"], "2026-12-18T01:00:03.000Z");
    EXPECT_EQ(r.json["accepted_evts"][2]["evt_sub"], "never.sent.1");
    ASSERT_EQ(r.json["rejected_evts"].size(), 1u);
    EXPECT_EQ(r.json["rejected_evts"][0]["ts"], "2026-12-18T01:00:02.000Z");
    EXPECT_EQ(r.json["rejected_evts"][0]["retryable"], true);
    EXPECT_EQ(r.json["rejected_evts"][0]["rejection_reason"], "busy");
    // Only the first and the fourth are stored. The omitted, the rejected and the never-sent event
    // add nothing.
    EXPECT_EQ(control({{"op", "state"}})["events"].get<size_t>(), kept + 2);
    // Used up: the next batch is judged as usual again.
    r = submit(json::array({metadataEvent(kDevice, "2026-12-18T01:00:04.000Z")}), bob);
    EXPECT_EQ(r.json["accepted_evts"].size(), 1u);
    EXPECT_EQ(r.json["rejected_evts"], json::array());
}

}  // namespace
