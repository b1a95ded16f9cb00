// Any bytes as a watch-list message and as a telemetry event: the decoders either fail cleanly
// or give an event whose document reads back to the same document.
#include "cloud/models/DeviceWatchlistChannelFrame.h"
#include "telemetryevents/VorcastEventDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void checkEventRoundTrip(const quiven::VorcastEventPtr& event)
{
    auto text = event->encodeText();
    if (!text)
        return;
    auto again = quiven::VorcastEventDecoder::decodeVorcastEvent(*text);
    if (!again)
        std::abort();
    auto textAgain = (*again)->encodeText();
    if (!textAgain || *textAgain != *text || (*again)->uniqueID() != event->uniqueID())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    auto frame = quiven::DeviceWatchlistChannelFrame::decode(bytes);
    if (frame && frame->kind() == quiven::DeviceWatchlistChannelFrame::Kind::evt)
        checkEventRoundTrip(*frame->event());
    if (auto event = quiven::VorcastEventDecoder::decodeVorcastEvent(bytes))
        checkEventRoundTrip(*event);
    return 0;
}
