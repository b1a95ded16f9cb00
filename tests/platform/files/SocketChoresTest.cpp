// Whole buffers over a stream socket (partial sends, interrupted receives, the end of the stream,
// a peer that has gone) and the accept loop that a stop pipe ends.
#include "platform/files/Files.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace files = platform::files;

namespace {

// A connected pair of stream sockets that owns both ends. An end holding -1 is already closed, so
// a test can hang up one side early and the destructor closes only what is left.
struct Pair {
    int fds[2] = {-1, -1};
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~Pair() { closeBoth(); }
    void close(int i)
    {
        if (fds[i] >= 0)
            ::close(fds[i]);
        // Without this reset the destructor would close the same number again, which by then may
        // belong to another descriptor.
        fds[i] = -1;
    }
    void closeBoth()
    {
        close(0);
        close(1);
    }
};

// Bytes that show lost or shifted data. The i / 251 term keeps the sequence from repeating every
// 256 bytes: byte 0 is 0, while byte 256 is 7936 + 1, which truncates to 1.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + i / 251);
    return bytes;
}

TEST(SocketChores, ABufferLargerThanTheSocketTakesGoesWholeInManySends)
{
    Pair pair;
    const std::vector<uint8_t> sent = pattern(8 << 20);
    std::vector<uint8_t> received(sent.size());
    bool whole = false;
    // The reader needs its own thread: 8 MiB does not fit in the socket's buffer, so the send can
    // finish only while someone drains it. The plain bool is read only after the join.
    std::thread reader([&] { whole = files::receiveAll(pair.fds[0], received.data(), received.size()); });
    EXPECT_TRUE(files::sendAll(pair.fds[1], sent.data(), sent.size()));
    reader.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(received, sent);
}

TEST(SocketChores, TheEndOfTheStreamBeforeAllCameIsAFailure)
{
    Pair pair;
    ASSERT_TRUE(files::sendAll(pair.fds[1], "abc", 3));
    // Three of the eight bytes are queued before the hang-up, so the receive below gets a part and
    // then the end of the stream.
    pair.close(1);
    char buffer[8];
    EXPECT_FALSE(files::receiveAll(pair.fds[0], buffer, sizeof buffer));
    // Nothing asked for is whole at once, also at the end.
    EXPECT_TRUE(files::receiveAll(pair.fds[0], buffer, 0));
}

TEST(SocketChores, SendingToAPeerThatHasGoneFailsWithoutASignal)
{
    Pair pair;
    pair.close(0);
    const std::vector<uint8_t> bytes = pattern(4096);
    // Without MSG_NOSIGNAL this would end the test program with SIGPIPE.
    EXPECT_FALSE(files::sendAll(pair.fds[1], bytes.data(), bytes.size()));
}

// Atomic because the handler adds to it on the reader's thread while the test thread polls it.
std::atomic<int> interruptions{0};
void countInterruption(int) { interruptions.fetch_add(1); }

TEST(SocketChores, AReceiveASignalInterruptsGoesOn)
{
    // A handler without SA_RESTART, so that the blocked receive returns EINTR.
    struct sigaction action {}, before {};
    action.sa_handler = countInterruption;
    sigemptyset(&action.sa_mask);
    // Must come before the first signal, since SIGUSR1 by default ends the process. The old action
    // is kept to be put back at the end.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
    interruptions = 0;
    Pair pair;
    char buffer[4] = {};
    std::atomic<bool> done{false};
    bool whole = false;
    std::thread reader([&] {
        whole = files::receiveAll(pair.fds[0], buffer, sizeof buffer);
        done = true;
    });
    const pthread_t thread = reader.native_handle();
    // Each poll sends another signal, as an early one may land before the receive blocks. The
    // thread cannot have finished its four bytes, because none are sent until later.
    EXPECT_TRUE(quiven::test::waitUntil([&] {
        ::pthread_kill(thread, SIGUSR1);
        return interruptions.load() >= 3;
    }));
    EXPECT_FALSE(done.load());
    // Two halves, so the first send alone cannot fill the four-byte buffer.
    EXPECT_TRUE(files::sendAll(pair.fds[1], "qv", 2));
    EXPECT_TRUE(files::sendAll(pair.fds[1], "n1", 2));
    reader.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_TRUE(whole);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "qvn1");
}

// A listening Unix socket in a fresh folder, with a stop pipe: stop[0] is the end the accept loop
// watches, stop[1] the end a test writes to or closes. The socket file is removed before its
// folder, which must be empty to go.
struct Listening {
    int fd = -1;
    std::string path;
    int stop[2] = {-1, -1};
    Listening()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/qvfXXXXXX";
        EXPECT_NE(::mkdtemp(folder), nullptr);
        path = std::string(folder) + "/s";
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        EXPECT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    }
    ~Listening()
    {
        for (int f : {fd, stop[0], stop[1]})
            if (f >= 0)
                ::close(f);
        ::unlink(path.c_str());
        ::rmdir(path.substr(0, path.rfind('/')).c_str());
    }
    // Returns a descriptor the caller must close. The backlog lets it succeed before anyone
    // accepts, so one thread can connect first and accept afterwards.
    int connect() const
    {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return client;
    }
};

TEST(SocketChores, TheAcceptLoopHandsOutConnectionsUntilItIsStopped)
{
    Listening listening;
    const int client = listening.connect();
    const int accepted = files::acceptUntilStopped(listening.fd, listening.stop[0]);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(files::sendAll(client, "hi", 2));
    char buffer[2];
    EXPECT_TRUE(files::receiveAll(accepted, buffer, sizeof buffer));
    ::close(accepted);
    ::close(client);

    // A byte in the stop pipe ends a wait that no connection ends.
    int result = 0;
    std::thread waiter([&] { result = files::acceptUntilStopped(listening.fd, listening.stop[0]); });
    // The byte stays in the pipe, so it does not matter whether the waiter is already waiting.
    ASSERT_EQ(::write(listening.stop[1], "x", 1), 1);
    waiter.join();
    EXPECT_EQ(result, -1);
}

TEST(SocketChores, ClosingTheStopPipeEndsTheAcceptLoopToo)
{
    Listening listening;
    ::close(listening.stop[1]);
    listening.stop[1] = -1;
    // Needs no second thread: the hang-up is lasting and already there when the call begins.
    EXPECT_EQ(files::acceptUntilStopped(listening.fd, listening.stop[0]), -1);
}

}  // namespace
