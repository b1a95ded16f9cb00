/*
 * Builds a device auth token from a signature made by the device. The constructor lays out the
 * digest to sign, a page for the signature and a copy of the signing input; signDone joins that
 * input and the signature into the token, stores it in the device client, tells the caller and
 * frees the three buffers.
 */
#include "device/SignData.h"

#include "device/CommandRoad.h"
#include "driver/wire.h"
#include "foundation/host/AppLog.h"
#include "security/Base64.h"
#include "security/Encoding.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

namespace quiven {

namespace {

constexpr size_t kSignPage = 4096;

}  // namespace

SignData::SignData(std::shared_ptr<DeviceClient> self, std::span<const uint8_t> digest, std::string_view message,
                   Completion completion)
    : signSelf(std::move(self)),
      signInput(CommandRoad::allocateBuffer(kSignPage, kSignPage)),
      signOutput(CommandRoad::allocateBuffer(kSignPage, kSignPage)),
      signMsg(CommandRoad::allocateBuffer(message.size(), kSignPage)),
      signMsgSize(message.size()),
      signCompletion(std::move(completion))
{
    // At most one page is copied, so the write stays inside signInput.
    std::memcpy(signInput, digest.data(), std::min(digest.size(), kSignPage));
    std::memcpy(signMsg, message.data(), message.size());
}

void signDone(void* context, uint32_t, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &SignData::signSelf, "signDone", true);
    SignData& data = *r.context;
    auto error = CommandRoad::statusError(status, StatusErrors::plain);
    std::optional<std::string> token;
    if (error) {
        appLog().log(fmt::format("signDone: error 0x{:x}", status));
    } else {
        // The message was stored without a terminating zero, so its length has to come from
        // signMsgSize.
        std::string input(static_cast<const char*>(data.signMsg), data.signMsgSize);
        std::span<const uint8_t> signature(static_cast<const uint8_t*>(data.signOutput), DRIVER_SIGNATURE_SIZE);
        token = input + "." + Encoding::base64ToB64url(base64Encode(signature));
    }
    CommandRoad::hop(*r.driver, [r, token, error] {
        if (token)
            r.client->deviceAuthToken() = token;
        r.context->signCompletion(token, CommandRoad::localized(error));
    });
    // Goes through the members' addresses, so that the members themselves become null and not just
    // copies of them.
    for (void** buffer : {&data.signInput, &data.signOutput, &data.signMsg}) {
        CommandRoad::freeBuffer(*buffer);
        *buffer = nullptr;
    }
}

}  // namespace quiven
