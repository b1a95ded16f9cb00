// Replies read from a connection's bytes: each framing, the head's rules, and the same outcome
// whether the bytes come at once or one at a time.
#include "cloud/core/HTTPReplyReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using quiven::HTTPReplyReader;

namespace {

// What one pass over the reader leaves behind. The status stays empty if no head was read, and the
// body keeps whatever was handed over before an error.
struct Read {
    std::optional<int> status;
    std::string body;
    std::optional<std::string> error;
    bool done = false;
};

// Feeds the bytes in pieces of `step` (0: all at once), then ends the connection unless the
// reply was whole before that.
Read readAll(const std::string& bytes, size_t step = 0, bool headRequest = false)
{
    HTTPReplyReader reader(headRequest);
    Read out;
    // Feeding stops at the first error or once the reply is whole. For the body "hiXYZ" with
    // length 2, step 1 never offers the X, while step 0 hands over everything in one call and the
    // reader itself must leave XYZ out.
    for (size_t at = 0; at < bytes.size() && !out.error && !reader.done();) {
        const size_t n = step ? std::min(step, bytes.size() - at) : bytes.size();
        out.error = reader.feed(std::string_view(bytes).substr(at, n), out.body);
        at += n;
    }
    // finish() stands for the closed connection, which is what completes a body that has neither a
    // length nor chunks. It is skipped after an error because its result would replace the first
    // reason.
    if (!out.error && !reader.done())
        out.error = reader.finish();
    // A reply that breaks off inside its head has no status to ask for.
    if (reader.hasHead())
        out.status = reader.head().status;
    out.done = reader.done();
    return out;
}

TEST(HTTPReplyReader, ReadsEachFramingAlikeInOnePieceOrByteByByte)
{
    struct Row {
        const char* name;
        std::string bytes;
        int status;
        std::string body;
    };
    // In the chunked row the extension ;x=y and the trailer field X-T are read but kept out of the
    // body: 3 bytes "mov" and 2 bytes "ed" give "moved". The interim row must report 201, the
    // status of the final reply, and not 100.
    const std::vector<Row> rows = {
        {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        {"sized, more after it", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhiXYZ", 200, "hi"},
        {"chunked", "HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nmov\r\n2\r\ned\r\n0\r\nX-T: 1\r\n\r\n",
         302, "moved"},
        {"to the end of the connection", "HTTP/1.0 500 Oops\r\nContent-Type: text/plain\r\n\r\nboom", 500, "boom"},
        {"no reason text", "HTTP/1.1 204\r\n\r\n", 204, ""},
        {"an interim reply first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}", 201, "{}"},
        {"empty sized body", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", 302, ""},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nz", 200, "z"},
    };
    // Step 1 splits each CRLF, chunk size and field name, so the reader has to carry its state
    // across calls; step 7 makes breaks at uneven places.
    for (const Row& row : rows)
        for (size_t step : {size_t(0), size_t(1), size_t(7)}) {
            SCOPED_TRACE(std::string(row.name) + ", step " + std::to_string(step));
            const Read read = readAll(row.bytes, step);
            EXPECT_EQ(read.error, std::nullopt);
            EXPECT_TRUE(read.done);
            // An empty optional is unequal to a plain number, so a missing head fails here too.
            EXPECT_EQ(read.status, row.status);
            EXPECT_EQ(read.body, row.body);
        }
}

TEST(HTTPReplyReader, AHeadRequestsReplyHasNoBody)
{
    // The length says 9 but no byte follows. Only the flag for a HEAD request makes this a whole
    // reply instead of a connection that ended early.
    const Read read = readAll("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", 0, true);
    EXPECT_TRUE(read.done);
    EXPECT_EQ(read.body, "");
}

TEST(HTTPReplyReader, RefusesWhatIsNoReply)
{
    // The value alone has kMaxHead bytes, so the name and the line end push the head over the
    // limit. One row ends the head after it and one does not, since the limit must hold without
    // waiting for the end.
    const std::string longField = "X-Long: " + std::string(HTTPReplyReader::kMaxHead, 'a') + "\r\n";
    // The refused lengths are a conflicting pair, a negative one and one beyond 64 bits. The chunk
    // size ffffffffffffffff still fits 64 unsigned bits and must be refused all the same.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"SSH-2.0-OpenSSH\r\n\r\n", "the reply has no status line"},
        {"HTTP/1.1 2000 OK\r\n\r\n", "the reply has no status line"},
        {"HTTP/1.1 099 Low\r\n\r\n", "the reply has no status line"},
        {"HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n", "the reply has a header field that cannot be read"},
        {"HTTP/1.1 200 OK\r\n Folded: x\r\n\r\n", "the reply has a header field that cannot be read"},
        {"HTTP/1.1 200 OK\r\n" + longField + "\r\n", "the reply's head is too long"},
        {"HTTP/1.1 200 OK\r\n" + longField, "the reply's head is too long"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "the reply's Content-Length cannot be read"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "the reply's Content-Length cannot be read"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", "the reply's Content-Length cannot be read"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "the reply's transfer coding is not understood: gzip"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "a chunk of the reply cannot be read"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY", "a chunk of the reply cannot be read"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", "a chunk of the reply cannot be read"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "the connection ended before the whole reply came"},
        {"HTTP/1.1 200 OK\r\nContent-", "the connection ended before the whole reply came"},
        {"", "the connection ended before the whole reply came"},
    };
    for (const auto& [bytes, why] : rows) {
        // Cut to 60 bytes so that the rows with the long field don't flood the output.
        SCOPED_TRACE(bytes.substr(0, 60));
        EXPECT_EQ(readAll(bytes).error, why);
        EXPECT_EQ(readAll(bytes, 1).error, why);
    }
}

}  // namespace
