// Frames that do not follow the protocol get a clear error; the daemon goes on serving.
#include "platform/files/Files.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wire = platform::iokit::wire;

namespace {

int dial(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

wire::Frame roundTrip(int fd, const std::vector<uint8_t>& frame)
{
    platform::files::sendAll(fd, frame.data(), frame.size());
    wire::Frame f;
    EXPECT_EQ(wire::readFrame(fd, f), wire::ReadStatus::Ok);
    return f;
}

}  // namespace

TEST(RawSocket, MalformedFramesGetErrorsAndOthersAreStillServed)
{
    auto h = sim::Harness::start({platform::iokit::TransportKind::Socket, std::nullopt});
    int a = dial(h->socketPath()), b = dial(h->socketPath());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    // A call before hello, and a call too short to hold its header.
    std::vector<uint8_t> junk(7, 0xAB);
    auto r = roundTrip(a, wire::frame(wire::Type::Call, 5, junk));
    ASSERT_EQ(r.type(), wire::Type::CallReply);
    EXPECT_EQ(r.header.seq, 5u);
    wire::ReplyHeader rh{};
    std::memcpy(&rh, r.payload.data(), sizeof(rh));
    EXPECT_EQ(rh.result, platform::iokit::kIOReturnBadArgument);
    // An unknown frame type, and a control request that is not JSON.
    EXPECT_EQ(roundTrip(a, wire::frame(static_cast<wire::Type>(999), 6, {})).type(), wire::Type::Error);
    auto c = roundTrip(a, wire::frame(wire::Type::Control, 7, junk));
    ASSERT_EQ(c.type(), wire::Type::ControlReply);
    EXPECT_EQ(wire::parseJson(c.payload)->value("error", ""), "EINVAL");

    // A header that cannot be followed ends that connection only.
    std::vector<uint8_t> bad(16, 0xFF);
    auto e = roundTrip(a, bad);
    EXPECT_EQ(e.type(), wire::Type::Error);
    wire::Frame end;
    EXPECT_EQ(wire::readFrame(a, end), wire::ReadStatus::Closed);

    std::vector<uint8_t> hello = {'h', 'i'};
    auto pong = roundTrip(b, wire::frame(wire::Type::Ping, 9, hello));
    EXPECT_EQ(pong.type(), wire::Type::Pong);
    EXPECT_EQ(pong.payload, hello);
    ::close(a);
    ::close(b);
}
