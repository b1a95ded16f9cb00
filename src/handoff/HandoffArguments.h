// The arguments of one hand-over job as the device client keeps them while the job runs and as
// it sends them with the job's commands.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "deviceapi/StoragePasswordState.h"
#include "handoff/AlignedBuffer.h"
#include "handoff/HandoffArg.h"
#include "handoff/HandoffHost.h"
#include "security/JSONCodingError.h"

namespace quiven {

struct HandoffArguments {
    std::optional<HandoffArg> arg;
    std::optional<HandoffHost> src;
    std::optional<HandoffHost> dst;

    bool operator==(const HandoffArguments&) const = default;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("arg", s.arg);
        v("src", s.src);
        v("dst", s.dst);
    }

    // The JSON text (absent members left out) in a page-aligned buffer of exactly its length.
    // Fails when the text cannot be written (a name that is not UTF-8) or memory is short.
    std::expected<AlignedBuffer, JSONCodingError> encodedBuffer() const;

    // The controller id of this host's side: src's when the host id is src's host id, else dst's
    // when it is dst's; 0 unless both host ids and this host's id are known, or for an id that
    // is no controller id. This host's id is the storage driver's.
    uint16_t localControllerID() const;
    uint16_t localControllerID(const std::optional<std::string>& hostId) const;

    // The GUID of the client's container whose record has the namespace id of `arg`; empty when
    // the arguments name no namespace or no container has it.
    template <class DeviceClient>
    std::string containerGUID(const DeviceClient& deviceClient) const
    {
        if (!arg || !arg->nsid)
            return {};
        for (const auto& [guid, storage] : deviceClient.storageDevices())
            if (storage->nsInfo().nsid == arg->nsid)
                return guid;
        return {};
    }

    // The protection of that container as its record gives it; none when the arguments name no
    // namespace, no container has it, or its record holds no known protection.
    template <class DeviceClient>
    std::optional<StoragePasswordState> containerPasswordState(const DeviceClient& deviceClient) const
    {
        if (!arg || !arg->nsid)
            return std::nullopt;
        for (const auto& [guid, storage] : deviceClient.storageDevices())
            if (storage->nsInfo().nsid == arg->nsid)
                return storage->nsInfo().pwd ? storagePasswordStateFromRawValue(*storage->nsInfo().pwd) : std::nullopt;
        return std::nullopt;
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::HandoffArguments>
    : quiven::json::OptionalFieldsCoder<quiven::HandoffArguments> {};
