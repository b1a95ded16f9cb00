// The head of an HTTP/1.1 request as the front reads it before any route sees the request: the
// request line and header fields, enough to refuse an oversized body or pass a WebSocket upgrade
// on.
#pragma once

#include "sim/cloud/Request.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace sim::cloud {

struct RequestHead {
    enum class Status { Incomplete, Malformed, TooLarge, Complete };
    static constexpr int kMaxSize = 64 * 1024;

    Request request;  // all but the body
    std::optional<int64_t> contentLength;
    bool upgradeWebSocket = false;

    // Reads a head from the bytes received so far.
    static Status parse(const QByteArray& bytes, RequestHead& out);
};

}  // namespace sim::cloud
