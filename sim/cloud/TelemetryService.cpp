/*
 * Takes telemetry events from devices and users, and lists the device events kept so far. A
 * submitted batch is first checked as a whole; then each event is recorded in the shared state or
 * rejected with a reason, and the answer names them in two lists. Verdicts set beforehand for a
 * device can bend that answer, and they are used up as events arrive. The listing reads the same
 * state, filters it and returns it in pages.
 */
#include "sim/cloud/TelemetryService.h"

#include "sim/cloud/AccountRecords.h"
#include "sim/cloud/Clock.h"
#include "sim/cloud/DeviceService.h"
#include "sim/cloud/Schema.h"
#include "sim/cloud/State.h"

#include "security/Rfc3339.h"
#include "telemetryevents/VorcastEventDecoder.h"

#include <algorithm>
#include <charconv>

namespace sim::cloud {

using nlohmann::json;

namespace {

// May this caller send telemetry? The device itself always; a user only with the consent.
bool consented(const Caller& who)
{
    // Must come first: the user is looked at only when the caller is not a device.
    if (who.isDevice())
        return true;
    // Consents are free JSON from the scenario, and value() throws on anything but an object;
    // anything that is not a list of consents counts as no consent.
    const json& optional = who.user->consents.is_object() ? who.user->consents.value("optional_consents", json::array())
                                                          : json::array();
    return optional.is_array() && std::find(optional.begin(), optional.end(), "device_telemetry") != optional.end();
}

// The type comes from inside "evt_data", the other three from the event itself. They are read
// without a check, so the event must have passed the decoder first, as in submit.
json eventId(const json& event)
{
    const json data = event.value("evt_data", json::object());
    return {{"device_id", event["device_id"]},
            {"ts", event["ts"]},
            {"evt_type", data.value("evt_type", "")},
            {"evt_sub", event["evt_sub"]}};
}

bool isDate(const json& v) { return v.is_string() && quiven::fromRfc3339(v.get<std::string>()).has_value(); }

// A kept device event as the event list shows it: the record's keys of its data, and "resolved".
json deviceEventRecord(const json& event)
{
    // Works on a copy, so the kept event is unchanged; the caller must have made sure that
    // "evt_data" exists. "resolved" is true only for a boolean true: a missing "resolve" or the
    // text "true" gives false.
    json record = event["evt_data"];
    record.erase("evt_type");
    record["resolved"] = record.contains("resolve") && record["resolve"].is_boolean() && record["resolve"].get<bool>();
    record.erase("resolve");
    return record;
}

}  // namespace

void TelemetryService::install(Router& router)
{
    using A = Router::Access;
    const std::string events = "/devices/v2/device/{fguid}/events";
    router.add("POST", events, A::Bearer, [this](const Call& c) { return submit(c); });
    router.add("GET", events + "/device_evts", A::Bearer, [this](const Call& c) { return deviceEvents(c); });
}

Reply TelemetryService::submit(const Call& call)
{
    auto device = devices_.target(call, true);
    if (!device)
        return device.error();
    Schema body(call.request.body);
    auto events = body.value("events");
    if (events && !events->is_array())
        body.reject("events", "value is not a valid list", "type_error.list");
    // Has to end the request before events is dereferenced below, which relies on a usable list
    // being there.
    if (!body.ok())
        return body.reply();
    if (events->size() > kMaxEvents)
        return Reply::error(400, "TooManyEventsSubmittedError");
    // The whole batch is read before any of it is kept: a bad event refuses all of them.
    json bad = json::array();
    for (size_t i = 0; i < events->size(); ++i) {
        const json& e = (*events)[i];
        // An unreadable timestamp ends the check at once with an error of its own, even when
        // earlier events are already listed as bad. A "ts" that is missing or no text is left to
        // the decoder, whose failures are collected with their index.
        if (e.is_object() && e.contains("ts") && e["ts"].is_string() && !isDate(e["ts"]))
            return Reply::error(400, "InvalidRFC3339TimestampError");
        if (!quiven::VorcastEventDecoder::decodeVorcastEventDocument(quiven::json::Value(e)))
            bad.push_back({{"loc", {"body", "events", i}}, {"msg", "value is not a valid event"}, {"type", "value_error"}});
    }
    if (!bad.empty())
        return Reply::validation(bad);
    const std::string fguid = (*device)->fguid;
    const bool mayUpload = consented(call.who());
    json accepted = json::array(), rejected = json::array();
    // A reference, so the counts used up here stay used up for the next request. A device without
    // verdicts gets an entry with default ones.
    EventVerdicts& set = ctx_.state.eventVerdicts[fguid];
    for (const json& e : *events) {
        json id = eventId(e);
        std::string reason;
        bool retryable = false;
        // Events of another device or without consent are rejected before the verdicts are looked
        // at and use up none of them. With after, omit and reject each 1, four good events go:
        // accepted, left out, rejected, accepted.
        if (e["device_id"] != fguid) {
            reason = "event of another device";
        } else if (!mayUpload) {
            reason = "the account has not consented to device telemetry";
        } else if (set.after > 0) {
            --set.after;
        } else if (set.omit > 0) {
            --set.omit;
            // The event is neither recorded nor named in either list, as if the service had lost
            // sight of it.
            continue;
        } else if (set.reject > 0) {
            --set.reject;
            reason = set.reason;
            retryable = set.retryable;
        }
        if (reason.empty()) {
            // The result is not read: an event sent again is kept once but still answered as
            // accepted.
            ctx_.state.recordEvent(fguid, e, ctx_.clock.now());
            accepted.push_back(std::move(id));
        } else {
            id["rejection_reason"] = reason;
            id["retryable"] = retryable;
            rejected.push_back(std::move(id));
        }
    }
    // Adds accepted identifiers that nobody sent: a phantom of 2 gives "never.sent.2" and
    // "never.sent.1". The count ends at 0, so only this one answer carries them.
    for (; set.phantom > 0; --set.phantom)
        accepted.push_back({{"device_id", fguid},
                            {"ts", quiven::toRfc3339(quiven::DateClock::now())},
                            {"evt_type", "DEVICE_EVENT"},
                            {"evt_sub", "never.sent." + std::to_string(set.phantom)}});
    return Reply::json({{"accepted_evts", accepted}, {"rejected_evts", rejected}});
}

Reply TelemetryService::deviceEvents(const Call& call)
{
    auto device = devices_.target(call, true);
    if (!device)
        return device.error();
    const auto& q = call.request;
    auto sizeText = q.queryValue("page_size");
    if (!sizeText)
        return Reply::missingQuery("page_size");
    size_t pageSize = 0, from = 0;
    // The whole text must be digits: "12a" stops early, and "-1" or an empty text does not parse
    // at all.
    auto number = [](const std::string& t, size_t& out) {
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        return ec == std::errc() && p == t.data() + t.size();
    };
    json bad = json::array();
    if (!number(*sizeText, pageSize) || pageSize == 0)
        bad.push_back({{"loc", {"query", "page_size"}}, {"msg", "value is not a valid integer"}, {"type", "type_error.integer"}});
    if (auto marker = q.queryValue("page_marker"); marker && !number(*marker, from))
        bad.push_back({{"loc", {"query", "page_marker"}}, {"msg", "unknown page marker"}, {"type", "value_error"}});
    std::optional<quiven::Date> start, end;
    // A bad date is answered at once, ahead of any page errors collected above.
    for (const char* key : {"start_ts", "end_ts"})
        if (auto t = q.queryValue(key)) {
            auto d = quiven::fromRfc3339(*t);
            if (!d)
                return Reply::error(400, "InvalidRFC3339TimestampError");
            (std::string(key) == "start_ts" ? start : end) = d;
        }
    if (!bad.empty())
        return Reply::validation(bad);
    const auto fru = q.queryValue("fru");
    std::vector<json> matching;
    for (const auto& e : ctx_.state.events) {
        if (e.fguid != (*device)->fguid || !e.event.contains("evt_data") ||
            e.event["evt_data"].value("evt_type", "") != "DEVICE_EVENT")
            continue;
        json record = deviceEventRecord(e.event);
        if (fru && record.value("fru", "") != *fru)
            continue;
        // The time is the one inside the event's data, not the event's own "ts". Both bounds are
        // inclusive, and a record without a readable time drops out as soon as either bound is
        // given.
        auto ts = quiven::fromRfc3339(record.value("ts", ""));
        if ((start && (!ts || *ts < *start)) || (end && (!ts || *ts > *end)))
            continue;
        matching.push_back(std::move(record));
    }
    json page = json::array();
    // The marker is a position in the filtered list, so the next request must repeat the same
    // filters. A position past the end gives an empty page and no further marker.
    for (size_t i = from; i < matching.size() && page.size() < pageSize; ++i)
        page.push_back(matching[i]);
    // With 5 matches, a page size of 2 and marker 2, the page holds 2 and 4 < 5 gives marker "4";
    // the next page holds 1 and ends the list.
    const bool more = from + page.size() < matching.size();
    json out = {{"results", page}, {"more_results", more}};
    if (more)
        out["page_marker"] = std::to_string(from + page.size());
    return Reply::json(out);
}

}  // namespace sim::cloud
