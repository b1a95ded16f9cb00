// One message of a WebSocket channel: a text message or a data message. Equal when both the
// kind and the content are.
#pragma once

#include <string>
#include <variant>

namespace quiven {

struct QuivenWebSocketMessage {
    enum class Kind { string, data };

    static QuivenWebSocketMessage string(std::string text) { return {Kind::string, std::move(text)}; }
    static QuivenWebSocketMessage data(std::string bytes) { return {Kind::data, std::move(bytes)}; }

    Kind kind;
    // The text (UTF-8) of a text message, the bytes of a data message.
    std::string content;

    bool operator==(const QuivenWebSocketMessage&) const = default;
};

}  // namespace quiven
