/*
 * Parses a reply as a state machine over a buffer of bytes not yet used. feed() appends to the
 * buffer and runs one state after another until it lacks bytes, finishes or fails; readHead()
 * hands over to startBody(), which picks the state that frames the body. Each step removes what it
 * has used, so a reply may be cut at any byte between two calls. The caller reports the end of the
 * connection through finish(), without which a body framed by the close never counts as done.
 */
#include "cloud/core/HTTPReplyReader.h"

#include "cloud/core/HTTPFieldText.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace quiven {

namespace {


// A token of the field-name grammar: visible ASCII without separators.
bool isFieldName(std::string_view name)
{
    static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && kSeparators.find(c) == std::string_view::npos;
    });
}

// Decimal digits only, within 64 bits.
std::optional<uint64_t> decimal(std::string_view text)
{
    // Nineteen nines are still below 2^64 (about 1.8 * 10^19), so the loop cannot overflow. Empty
    // text is refused rather than read as 0.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

// Hexadecimal digits only, within 60 bits.
std::optional<uint64_t> hexadecimal(std::string_view text)
{
    // Fifteen digits of 4 bits make 60, so the multiplication below never loses high bits.
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    uint64_t n = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        n = n * 16 + uint64_t(digit);
    }
    return n;
}

}  // namespace

std::optional<std::string> HTTPReplyReader::Head::field(std::string_view name) const
{
    for (const auto& [n, value] : fields)
        if (http_field::equalsIgnoringCase(n, name))
            return value;
    return std::nullopt;
}

std::optional<std::string> HTTPReplyReader::fail(std::string why)
{
    // Drops the unread bytes and hands the reason back, so that callers can fail and return in one
    // statement. Later calls of feed() and finish() then return none.
    state_ = State::failed;
    buffer_.clear();
    return why;
}

std::optional<std::string> HTTPReplyReader::takeLine(size_t limit, bool& tooLong)
{
    const size_t end = buffer_.find("\r\n");
    if (end == std::string::npos) {
        // The line is at least this long, its last byte perhaps the "\r" of its end.
        tooLong = buffer_.size() > limit + 1;
        return std::nullopt;
    }
    // A line over the limit is still taken and returned, so callers test tooLong before they look
    // at the line.
    tooLong = end > limit;
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
}

std::optional<std::string> HTTPReplyReader::readHead()
{
    // None from this method means an incomplete head, a skipped interim head or success; feed()
    // tells them apart by the state and the buffer. The 3 added to the limit allows for a
    // terminator of which one byte is still to come.
    const size_t end = buffer_.find("\r\n\r\n");
    // Judged as it would be with the whole head at hand, however the bytes came.
    if (end == std::string::npos)
        return buffer_.size() > kMaxHead + 3 ? fail("the reply's head is too long") : std::nullopt;
    if (end > kMaxHead)
        return fail("the reply's head is too long");
    // Keeps the CRLF of the last line, so the searches for a line's end below always find one.
    const std::string text = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);

    Head head;
    size_t at = text.find("\r\n");
    const std::string_view status(text.data(), at);
    // "HTTP/1.1 200 OK": the version, three digits, and a reason that may be empty.
    if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." || status[7] < '0' || status[7] > '9' || status[8] != ' ' ||
        (status.size() > 12 && status[12] != ' '))
        return fail("the reply has no status line");
    const auto code = decimal(status.substr(9, 3));
    if (!code || *code < 100)
        return fail("the reply has no status line");
    head.status = int(*code);
    for (at += 2; at < text.size();) {
        const size_t lineEnd = text.find("\r\n", at);
        const std::string_view line(text.data() + at, lineEnd - at);
        at = lineEnd + 2;
        const size_t colon = line.find(':');
        // A continuation line that begins with a blank fails here as well, as does a blank between
        // the name and the colon.
        if (colon == std::string_view::npos || !isFieldName(line.substr(0, colon)))
            return fail("the reply has a header field that cannot be read");
        const std::string_view value = http_field::trimmed(line.substr(colon + 1));
        // Lines are split at CRLF pairs only, so a lone CR or LF could still sit inside a value.
        if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r' || c == '\n'; }))
            return fail("the reply has a header field that cannot be read");
        head.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // An interim reply ("100 Continue") is followed by the real one.
    if (head.status < 200 && head.status != 101)
        return std::nullopt;
    head_ = std::move(head);
    return startBody();
}

std::optional<std::string> HTTPReplyReader::startBody()
{
    const int status = head_.status;
    // Tested before the header fields, because these replies end with their head even if it
    // announces a length.
    if (headRequest_ || status == 101 || status == 204 || status == 304) {
        state_ = State::done;
        return std::nullopt;
    }
    if (auto coding = head_.field("Transfer-Encoding")) {
        // Only chunked framing is understood; it must be the last coding.
        std::string lower(http_field::trimmed(*coding));
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // The whole value is compared, so "gzip, chunked" is refused too. With "chunked" a
        // Content-Length is not looked at.
        if (lower != "chunked")
            return fail("the reply's transfer coding is not understood: " + lower);
        state_ = State::chunkSize;
        return std::nullopt;
    }
    std::optional<uint64_t> length;
    for (const auto& [name, value] : head_.fields) {
        if (!http_field::equalsIgnoringCase(name, "Content-Length"))
            continue;
        const auto n = decimal(value);
        // Repeated fields must agree: "5" twice is accepted, "5" and "6" are not, nor is a single
        // "5, 5".
        if (!n || (length && *length != *n))
            return fail("the reply's Content-Length cannot be read");
        length = n;
    }
    if (length) {
        left_ = *length;
        state_ = left_ == 0 ? State::done : State::sized;
        return std::nullopt;
    }
    state_ = State::untilClose;
    return std::nullopt;
}

// Body bytes appended before an error stay in `body`, so a caller that gets a reason may already
// hold part of a reply.
std::optional<std::string> HTTPReplyReader::feed(std::string_view bytes, std::string& body)
{
    if (state_ == State::failed || state_ == State::done)
        return std::nullopt;
    buffer_.append(bytes);
    for (;;) {
        bool tooLong = false;
        switch (state_) {
        case State::head:
            if (auto error = readHead())
                return error;
            // After an interim reply the state is still head; if the next head is already whole in
            // the buffer, the loop goes round again instead of waiting for more bytes.
            if (state_ == State::head && buffer_.find("\r\n\r\n") == std::string::npos)
                return std::nullopt;
            break;
        case State::sized:
        case State::chunkData: {
            if (buffer_.empty())
                return std::nullopt;
            // The minimum is taken in 64 bits before narrowing, so a huge announced length cannot
            // be cut short. For "5\r\nhel" and then "lo\r\n", left_ goes from 5 to 2 to 0.
            const size_t take = size_t(std::min<uint64_t>(left_, buffer_.size()));
            body.append(buffer_, 0, take);
            buffer_.erase(0, take);
            left_ -= take;
            if (left_ == 0)
                state_ = state_ == State::sized ? State::done : State::chunkEnd;
            break;
        }
        case State::chunkSize: {
            auto line = takeLine(kMaxChunkLine, tooLong);
            if (tooLong)
                return fail("a chunk of the reply cannot be read");
            if (!line)
                return std::nullopt;
            // Anything after ";" is a chunk extension and is dropped: "1a;x=y" gives 26.
            const std::string_view size = http_field::trimmed(std::string_view(*line).substr(0, line->find(';')));
            const auto n = hexadecimal(size);
            if (!n)
                return fail("a chunk of the reply cannot be read");
            left_ = *n;
            state_ = left_ == 0 ? State::trailer : State::chunkData;
            break;
        }
        case State::chunkEnd: {
            if (buffer_.size() < 2)
                return std::nullopt;
            if (buffer_.compare(0, 2, "\r\n") != 0)
                return fail("a chunk of the reply cannot be read");
            buffer_.erase(0, 2);
            state_ = State::chunkSize;
            break;
        }
        case State::trailer: {
            auto line = takeLine(kMaxChunkLine, tooLong);
            if (tooLong)
                return fail("a chunk of the reply cannot be read");
            if (!line)
                return std::nullopt;
            // Trailer fields are read and discarded; the empty line ends the reply.
            if (line->empty())
                state_ = State::done;
            break;
        }
        case State::untilClose:
            body.append(buffer_);
            buffer_.clear();
            return std::nullopt;
        case State::done:
        case State::failed:
            return std::nullopt;
        }
    }
}

std::optional<std::string> HTTPReplyReader::finish()
{
    switch (state_) {
    case State::untilClose:
        state_ = State::done;
        return std::nullopt;
    case State::done:
    case State::failed:
        return std::nullopt;
    // Every other state is waiting for bytes that can no longer come, even between two chunks.
    default:
        return fail("the connection ended before the whole reply came");
    }
}

}  // namespace quiven
