/*
 * Turns one channel message into a frame or a typed error. The text form, a status word followed
 * by a blank and a payload, is tried first. A message that is not valid UTF-8, is blank or does
 * not start with a known status word is read as JSON instead, either an array or an object. Both
 * forms pass events and server errors to the same decoders and keep the errors those return.
 */
#include "cloud/models/DeviceWatchlistChannelFrame.h"

#include <initializer_list>
#include <string_view>

#include "cloud/models/DeviceWatchlistChannelStatus.h"
#include "security/Utf8.h"
#include "telemetryevents/VorcastEventDecoder.h"

namespace quiven {
namespace {

using WatchlistFrameResult = std::expected<DeviceWatchlistChannelFrame, DeviceWatchlistFrameError>;

// The error for a message whose shape is wrong, such as a missing payload; failures of the JSON
// and event decoders keep their own error instead.
WatchlistFrameResult frameDecodeFailed() { return std::unexpected(CloudAPIError::decodeFailed()); }

// White space and line breaks as Unicode counts them: the separators (Zs, Zl, Zp), the controls
// from tab to carriage return, and the next-line control.
bool isChannelWhitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `at` of well-formed UTF-8 text, and its length.
std::pair<char32_t, size_t> channelCodePointAt(std::string_view text, size_t at)
{
    // The lead byte gives the length, and the mask strips its length bits. For E2 80 A8 the length
    // is 3 and the lead yields 2; the two continuation bytes make it 0x80 and then 0x2028, the
    // line separator.
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {c, length};
}

// Well-formed UTF-8 text without white space and line breaks at either end.
std::string_view trimChannelWhitespace(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = channelCodePointAt(text, begin);
        if (!isChannelWhitespace(c))
            break;
        begin += length;
    }
    size_t end = text.size();
    // Text of nothing but white space has already moved `begin` to the end, so this loop is
    // skipped and the result is empty.
    while (end > begin) {
        size_t start = end - 1;
        // Steps back over continuation bytes to the lead byte. It cannot pass `begin`, which lies
        // on a code point boundary of well-formed text.
        while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!isChannelWhitespace(channelCodePointAt(text, start).first))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

DeviceWatchlistFrameError frameErrorOfEvent(VorcastEventError error)
{
    // Moves whichever error is held into the wider variant. Every alternative of the event error
    // must convert to a frame error, or this does not compile.
    return std::visit([](auto&& e) -> DeviceWatchlistFrameError { return std::move(e); }, std::move(error));
}

WatchlistFrameResult eventFrameOf(std::expected<VorcastEventPtr, VorcastEventError> event)
{
    if (!event)
        return std::unexpected(frameErrorOfEvent(std::move(event.error())));
    return DeviceWatchlistChannelFrame::evt(std::move(*event));
}

WatchlistFrameResult serverErrorFrameOf(json::Result<CloudAPIServerError> error)
{
    if (!error)
        return std::unexpected(std::move(error.error()));
    return DeviceWatchlistChannelFrame::err(std::move(*error));
}

// The text form, once its status word is known: what happens here is never retried as JSON.
WatchlistFrameResult decodeFrameTextForm(DeviceWatchlistChannelStatus status, std::string_view payload)
{
    switch (status) {
    case DeviceWatchlistChannelStatus::helo:
        if (payload.empty())
            return frameDecodeFailed();
        return DeviceWatchlistChannelFrame::helo(std::string(payload));
    case DeviceWatchlistChannelStatus::err:
        // An error frame may come without details; a bare `null` counts as none.
        if (payload.empty() || payload == "null")
            return DeviceWatchlistChannelFrame::err(std::nullopt);
        return serverErrorFrameOf(json::decode<CloudAPIServerError>(payload));
    case DeviceWatchlistChannelStatus::accept:
        // Any payload after this word is ignored.
        return DeviceWatchlistChannelFrame::accept();
    case DeviceWatchlistChannelStatus::evt:
        if (payload.empty())
            return frameDecodeFailed();
        return eventFrameOf(VorcastEventDecoder::decodeVorcastEvent(payload));
    }
    return frameDecodeFailed();
}

// The value of the first key whose value is text.
const json::Value* firstFrameTextMember(const json::Value& object, std::initializer_list<std::string_view> keys)
{
    // The order of the keys is their priority, but a value that is not text is passed over:
    // `{"status": 5, "type": "evt"}` yields "evt".
    for (std::string_view key : keys)
        if (auto it = object.find(key); it != object.end() && it->is_string())
            return &*it;
    return nullptr;
}

// The value of the first key that is present at all, null included.
const json::Value* firstFramePresentMember(const json::Value& object, std::initializer_list<std::string_view> keys)
{
    // A null under an earlier key ends the search: `{"context": null, "data": {}}` yields the
    // null, and "data" is not looked at.
    for (std::string_view key : keys)
        if (auto it = object.find(key); it != object.end())
            return &*it;
    return nullptr;
}

WatchlistFrameResult decodeFrameJSONForm(std::string_view message)
{
    auto parsed = json::parse(message);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    const json::Value& document = *parsed;

    // Both pointers refer into `parsed`, which must stay alive and unchanged until the frame is
    // built.
    const json::Value* status = nullptr;
    const json::Value* payload = nullptr;
    if (document.is_array()) {
        // In an array the status comes first and the payload second; further elements are ignored.
        if (document.empty() || !document[0].is_string())
            return frameDecodeFailed();
        status = &document[0];
        if (document.size() >= 2)
            payload = &document[1];
    } else if (document.is_object()) {
        status = firstFrameTextMember(document, {"status", "channel_status", "type"});
        if (!status)
            return frameDecodeFailed();
        payload = firstFramePresentMember(document, {"context", "payload", "data"});
    } else {
        return frameDecodeFailed();
    }

    // `get_ref` needs a string here, which both branches above have made sure of.
    auto known = deviceWatchlistChannelStatusFromRaw(status->get_ref<const std::string&>());
    if (!known)
        return frameDecodeFailed();
    // A missing payload and a null one count the same, so `["err"]` and `["err", null]` both give
    // an error frame without details.
    const bool noPayload = !payload || payload->is_null();
    // The payload is read where it stands rather than written out and parsed again: the same
    // value, and no writer recursion over a deeply nested message.
    switch (*known) {
    case DeviceWatchlistChannelStatus::helo:
        // Only the type is checked: an empty JSON text passes, whereas the text form needs at
        // least one character after the word.
        if (!payload || !payload->is_string())
            return frameDecodeFailed();
        return DeviceWatchlistChannelFrame::helo(payload->get<std::string>());
    case DeviceWatchlistChannelStatus::err:
        if (noPayload)
            return DeviceWatchlistChannelFrame::err(std::nullopt);
        return serverErrorFrameOf(json::decodeValue<CloudAPIServerError>(*payload));
    case DeviceWatchlistChannelStatus::accept:
        return DeviceWatchlistChannelFrame::accept();
    case DeviceWatchlistChannelStatus::evt:
        if (noPayload)
            return frameDecodeFailed();
        return eventFrameOf(VorcastEventDecoder::decodeVorcastEventDocument(*payload));
    }
    return frameDecodeFailed();
}

}  // namespace

std::string describe(const DeviceWatchlistFrameError& error)
{
    if (const auto* cloud = std::get_if<CloudAPIError>(&error))
        return cloud->failureReason();
    if (const auto* decoding = std::get_if<json::DecodeError>(&error))
        return decoding->describe();
    // Relies on this being the only alternative left; with another one added to the variant,
    // `std::get` would throw.
    return std::get<JSONValue::JSONValueDecodingError>(error).message;
}

WatchlistFrameResult DeviceWatchlistChannelFrame::decode(std::span<const uint8_t> message)
{
    // Views the bytes as characters without copying them, so the caller's buffer only has to last
    // for this call.
    return decode(std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
}

WatchlistFrameResult DeviceWatchlistChannelFrame::decode(std::string_view message)
{
    // This check has to come before trimming, which reads continuation bytes without testing for
    // the end of the text.
    if (isValidUtf8(message)) {
        const std::string_view text = trimChannelWhitespace(message);
        if (!text.empty()) {
            // Only a plain space ends the word; a tab or line break would remain part of it. `evt
            // {"a":1}` gives the word "evt" and, once trimmed, the payload `{"a":1}`.
            const size_t blank = text.find(' ');
            // Without a blank the whole text is the word, so a lone "accept" is found with an
            // empty payload.
            const std::string_view word = text.substr(0, blank);
            const std::string_view payload =
                blank == std::string_view::npos ? std::string_view() : trimChannelWhitespace(text.substr(blank + 1));
            // A known word settles the form: a bad payload after it is an error, with no second
            // attempt as JSON.
            if (auto status = deviceWatchlistChannelStatusFromRaw(word))
                return decodeFrameTextForm(*status, payload);
        }
    }
    // Gets the message as it arrived, untrimmed, so blank or malformed input ends in the JSON
    // parser's error.
    return decodeFrameJSONForm(message);
}

}  // namespace quiven
