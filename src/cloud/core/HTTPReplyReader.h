// Reads one HTTP/1.1 reply from the bytes of its connection as they arrive: the head (status and
// header fields, interim 1xx replies skipped) and then the body, framed by "Transfer-Encoding:
// chunked", by "Content-Length" or by the end of the connection. The bytes come from the
// network, so every length is checked and anything that is no reply is an error, never a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quiven {

class HTTPReplyReader {
public:
    static constexpr size_t kMaxHead = 64 * 1024;  // the status line and every header field
    static constexpr size_t kMaxChunkLine = 1024;  // a chunk's size line, or one trailer field

    struct Head {
        int status = 0;
        std::vector<std::pair<std::string, std::string>> fields;  // names as sent, values trimmed
        // The first field of that name, compared without case.
        std::optional<std::string> field(std::string_view name) const;
    };

    // `headRequest`: the request was a HEAD, so the reply has no body whatever its head says.
    explicit HTTPReplyReader(bool headRequest = false) : headRequest_(headRequest) {}

    // Takes the next bytes of the connection and appends the body bytes among them to `body`.
    // Returns the reason when the bytes are no reply (then the reader takes nothing more).
    std::optional<std::string> feed(std::string_view bytes, std::string& body);
    // The connection has ended: the reason when the reply is not whole.
    std::optional<std::string> finish();

    bool hasHead() const { return state_ != State::head; }
    const Head& head() const { return head_; }
    // The whole reply has been read; bytes after it are not taken.
    bool done() const { return state_ == State::done; }

private:
    enum class State { head, sized, chunkSize, chunkData, chunkEnd, trailer, untilClose, done, failed };

    std::optional<std::string> fail(std::string why);
    std::optional<std::string> readHead();
    std::optional<std::string> startBody();
    // Takes one line ending in CRLF from the buffer, or none while it is incomplete.
    std::optional<std::string> takeLine(size_t limit, bool& tooLong);

    bool headRequest_;
    State state_ = State::head;
    std::string buffer_;
    Head head_;
    uint64_t left_ = 0;  // bytes of the body, or of the chunk, still to come
};

}  // namespace quiven
