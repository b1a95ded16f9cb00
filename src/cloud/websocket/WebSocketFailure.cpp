/*
 * Widens the frame decoder's error to the general failure type and renders any failure as one line
 * of text. Both use std::visit, so the alternative held picks the code by its type.
 */
#include "cloud/websocket/WebSocketFailure.h"

namespace quiven {

namespace {

// Merges several lambdas into one visitor by inheriting their call operators. An alternative of
// WebSocketFailure that no lambda accepts stops the build, so a new one needs its own branch in
// describe().
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

WebSocketFailure webSocketFailure(const DeviceWatchlistFrameError& error)
{
    return std::visit([](const auto& e) { return WebSocketFailure(e); }, error);
}

std::string describe(const WebSocketFailure& failure)
{
    return std::visit(Overloaded{
                          [](const URLError& e) {
                              return std::string(e.code == URLError::Code::badURL ? "URL error badURL" : "URL error unknown");
                          },
                          [](const CloudAPIError& e) { return std::string(e.code()) + ": " + e.text(); },
                          [](const WebSocketTaskError& e) {
                              // The suffix appears only with a close code: description "closed"
                              // and code 1000 give "channel: closed (close code 1000)".
                              return "channel: " + e.description +
                                     (e.closeCode ? " (close code " + std::to_string(*e.closeCode) + ")" : "");
                          },
                          [](const json::DecodeError& e) { return "decoding: " + e.describe(); },
                          [](const JSONValue::JSONValueDecodingError& e) { return "JSON value: " + e.message; },
                          [](const JSONValue::JSONValueEncodingError& e) { return "encoding: " + e.message; },
                      },
                      failure);
}

}  // namespace quiven
