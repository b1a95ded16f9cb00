// The buffered frame reader against a socket pair: frames that share a write, frames split
// across writes, large frames, and streams that cannot be followed.
#include "platform/files/Files.h"
#include "platform/iokit/Wire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace wire = platform::iokit::wire;

namespace {

struct Pair {
    int fds[2] = {-1, -1};
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~Pair()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void write(std::span<const uint8_t> bytes) const { ASSERT_TRUE(platform::files::sendAll(fds[1], bytes.data(), bytes.size())); }
    void closeWriter()
    {
        ::close(fds[1]);
        fds[1] = -1;
    }
};

std::vector<uint8_t> payload(size_t n, uint8_t seed)
{
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(seed + i * 7);
    return p;
}

}  // namespace

TEST(FrameReader, FramesSharingOneWriteComeOutInOrderAndNothingMoreIsInvented)
{
    Pair pair;
    std::vector<uint8_t> all;
    for (uint32_t seq : {1u, 2u, 3u}) {
        auto f = wire::frame(wire::Type::Pong, seq, payload(seq * 100, static_cast<uint8_t>(seq)));
        all.insert(all.end(), f.begin(), f.end());
    }
    auto empty = wire::frame(wire::Type::Ping, 4, {});
    all.insert(all.end(), empty.begin(), empty.end());
    pair.write(all);

    wire::FrameReader reader(pair.fds[0]);
    wire::Frame f;
    for (uint32_t seq : {1u, 2u, 3u}) {
        ASSERT_EQ(reader.next(f), wire::ReadStatus::Ok);
        EXPECT_EQ(f.header.seq, seq);
        EXPECT_EQ(f.type(), wire::Type::Pong);
        EXPECT_EQ(f.payload, payload(seq * 100, static_cast<uint8_t>(seq)));
    }
    ASSERT_EQ(reader.next(f, false), wire::ReadStatus::Ok);
    EXPECT_EQ(f.header.seq, 4u);
    EXPECT_TRUE(f.payload.empty());
    EXPECT_EQ(reader.next(f, false), wire::ReadStatus::Empty);
}

TEST(FrameReader, SplitAndLargeFramesAreJoined)
{
    Pair pair;
    wire::FrameReader reader(pair.fds[0]);
    wire::Frame f;
    // A whole frame and the first bytes of the next one's header arrive together.
    auto first = wire::frame(wire::Type::Pong, 1, payload(20, 1));
    auto big = wire::frame(wire::Type::Completion, 2, payload(300000, 3));  // beyond the buffer
    auto last = wire::frame(wire::Type::Pong, 3, payload(5, 9));
    std::vector<uint8_t> head = first;
    head.insert(head.end(), big.begin(), big.begin() + 10);
    pair.write(head);
    ASSERT_EQ(reader.next(f), wire::ReadStatus::Ok);
    EXPECT_EQ(f.header.seq, 1u);
    EXPECT_EQ(reader.next(f, false), wire::ReadStatus::Empty);

    // The rest in uneven pieces, more than the socket holds at once.
    std::thread writer([&] {
        pair.write({big.data() + 10, 70000});
        pair.write({big.data() + 70010, big.size() - 70010});
        pair.write(last);
    });
    ASSERT_EQ(reader.next(f), wire::ReadStatus::Ok);
    EXPECT_EQ(f.header.seq, 2u);
    EXPECT_EQ(f.payload, payload(300000, 3));
    ASSERT_EQ(reader.next(f), wire::ReadStatus::Ok);
    EXPECT_EQ(f.header.seq, 3u);
    EXPECT_EQ(f.payload, payload(5, 9));
    writer.join();
}

TEST(FrameReader, StreamsThatCannotBeFollowedEnd)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        wire::ReadStatus status;
    };
    auto cutShort = wire::frame(wire::Type::Pong, 1, payload(64, 1));
    cutShort.resize(40);
    wire::FrameHeader huge{wire::kMagic, wire::kMaxFrame + 1, 4, 0, 1};
    auto hugeBytes = reinterpret_cast<const uint8_t*>(&huge);
    const Case cases[] = {
        {"bad magic", std::vector<uint8_t>(16, 0xFF), wire::ReadStatus::Malformed},
        {"length over the limit", {hugeBytes, hugeBytes + sizeof huge}, wire::ReadStatus::Malformed},
        {"peer gone inside a frame", cutShort, wire::ReadStatus::Closed},
        {"peer gone inside a header", std::vector<uint8_t>(5, 0x31), wire::ReadStatus::Closed},
    };
    for (const auto& c : cases) {
        Pair pair;
        pair.write(c.bytes);
        pair.closeWriter();
        wire::FrameReader reader(pair.fds[0]);
        wire::Frame f;
        EXPECT_EQ(reader.next(f), c.status) << c.what;
    }
}
