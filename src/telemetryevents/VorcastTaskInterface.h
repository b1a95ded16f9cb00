// What the telemetry agent exports to the applications over its XPC link: its event queue takes
// encoded events and starts a processing pass on request. Both methods are one-way; the error
// handler hears only of a refused event.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/xpc/Xpc.h"

namespace quiven {

class VorcastTaskInterface {
public:
    using ErrorHandler = std::function<void(const platform::xpc::Error&)>;

    static constexpr const char* kSubmitEventSelector = "submitEventWithEncodedEvent:errorHandler:";
    static constexpr const char* kProcessEventsNowSelector = "processEventsNow";

    virtual ~VorcastTaskInterface() = default;
    virtual void submitEvent(std::string_view encodedEvent, ErrorHandler errorHandler) = 0;
    virtual void processEventsNow() = 0;

    // The protocol as the link carries it: the two selectors, the first with its reply block.
    static platform::xpc::Interface xpcInterface();
    // The exported object that hands the link's calls to an implementation (the agent's queue).
    // An event that arrives as anything but bytes is refused through its reply block.
    static platform::xpc::ExportedObject exportedObject(std::shared_ptr<VorcastTaskInterface> implementation);
};

}  // namespace quiven
