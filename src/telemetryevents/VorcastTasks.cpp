/*
 * Carries the task protocol over an XPC connection in both directions. On the sending side a proxy
 * packs each call into a message under its selector; on the receiving side the exported object
 * unpacks the arguments and calls the implementation. Both sides must agree on the selectors and
 * on the event being the first argument, as binary. The process builds its connection once, and
 * each request for a handler wraps another remote proxy of it.
 */
#include "telemetryevents/VorcastTasks.h"

#include <string>

#include "platform/oslog/Immortal.h"
#include "security/QuivenAppGroups.h"
#include "telemetryevents/VorcastLog.h"

namespace quiven {

namespace xpc = platform::xpc;

namespace {

constexpr const char* kRefusalDomain = "com.quiven.Vorcast";

// The client's side of the protocol: each call is one message on the connection.
class VorcastTaskProxy : public VorcastTaskInterface {
public:
    explicit VorcastTaskProxy(xpc::Proxy proxy) : proxy_(std::move(proxy)) {}

    void submitEvent(std::string_view encodedEvent, ErrorHandler errorHandler) override
    {
        xpc::ReplyBlock reply;
        // Without a handler the reply block stays empty. The error is the first element of the
        // reply array; a reply of any other shape, such as an empty array, goes to fromJSON as a
        // JSON null.
        if (errorHandler)
            reply = [errorHandler](const nlohmann::json& arguments) {
                errorHandler(xpc::Error::fromJSON(arguments.is_array() && !arguments.empty() ? arguments[0]
                                                                                            : nlohmann::json()));
            };
        proxy_.send(kSubmitEventSelector,
                    nlohmann::json::array({nlohmann::json::binary({encodedEvent.begin(), encodedEvent.end()})}),
                    std::move(reply));
    }
    void processEventsNow() override { proxy_.send(kProcessEventsNowSelector); }

private:
    xpc::Proxy proxy_;
};

}  // namespace

xpc::Interface VorcastTaskInterface::xpcInterface()
{
    return xpc::Interface().add(kSubmitEventSelector, true).add(kProcessEventsNowSelector, false);
}

xpc::ExportedObject VorcastTaskInterface::exportedObject(std::shared_ptr<VorcastTaskInterface> implementation)
{
    xpc::ExportedObject object;
    object.on(kSubmitEventSelector, [implementation](const nlohmann::json& arguments, xpc::ReplyBlock reply) {
        ErrorHandler handler;
        if (reply)
            handler = [reply](const xpc::Error& error) { reply(nlohmann::json::array({error.toJSON()})); };
        if (!arguments.is_array() || arguments.empty() || !arguments[0].is_binary()) {
            if (handler)
                handler(xpc::Error{kRefusalDomain, 1, "The encoded event is not a block of bytes."});
            return;
        }
        const auto& bytes = arguments[0].get_binary();
        // The implementation gets a view of this local string, so it must copy what it needs after
        // submitEvent returns.
        const std::string encoded(bytes.begin(), bytes.end());
        implementation->submitEvent(encoded, std::move(handler));
    });
    object.on(kProcessEventsNowSelector,
              [implementation](const nlohmann::json&, xpc::ReplyBlock) { implementation->processEventsNow(); });
    return object;
}

const std::string& VorcastTasks::machServiceName()
{
    static const platform::oslog::Immortal<std::string> name(QuivenAppGroups::common() + ".VorcastService");
    return *name;
}

VorcastTasks& VorcastTasks::global()
{
    static platform::oslog::Immortal<VorcastTasks> tasks;
    return *tasks;
}

VorcastTasks::VorcastTasks()
    : vorcastInterface(VorcastTaskInterface::xpcInterface()),
      serviceConn(xpc::Connection::toMachService(machServiceName()))
{
    // The interface is set before the connection is resumed, so that no message travels before the
    // selectors are known.
    serviceConn->setRemoteObjectInterface(vorcastInterface);
    serviceConn->resume();
}

std::optional<std::shared_ptr<VorcastTaskInterface>> VorcastTasks::taskHandler() const
{
    // The optional is always filled here; a connection failure shows up later, in this logging
    // handler.
    return std::make_shared<VorcastTaskProxy>(serviceConn->remoteObjectProxy([](const xpc::Error& error) {
        vorcastLog().log("Error connecting to Vorcast service: " + error.localizedDescription);
    }));
}

}  // namespace quiven
