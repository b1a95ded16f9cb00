/*
 * Runs both ends of a message link over Unix sockets inside one process, with the sockets in a
 * runtime folder made anew for each test. A message goes from a connection's proxy to the
 * listener, whose delegate judges the peer and attaches interface and object; the object's
 * handlers write to the calls inbox, and replies and failures go to inboxes of their own. These
 * arrive from other threads, so a test waits on an inbox before it reads a snapshot. Environment
 * variables choose the socket folder and install root. Some tests put a raw socket at one end to
 * reach failures.
 */
#include "platform/xpc/Xpc.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xpc = platform::xpc;
namespace fs = std::filesystem;

namespace {

// Values that threads of the link hand to the test, and a wait for them with a generous bound.
struct Inbox {
    // Guards items; both waiting and copying go through it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> items;

    void put(std::string item)
    {
        {
            std::lock_guard lock(mutex);
            items.push_back(std::move(item));
        }
        // Sent after the lock is released, so a woken waiter does not at once block on the mutex
        // again.
        changed.notify_all();
    }
    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        // The condition is checked before sleeping, so an item put earlier is not missed. More
        // items than asked for also satisfy it; false means that sixty seconds passed.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return items.size() >= count; });
    }
    std::vector<std::string> snapshot()
    {
        // A copy made under the lock lets the caller compare at leisure while other threads go on
        // adding.
        std::lock_guard lock(mutex);
        return items;
    }
};

// Decides about each new connection with a judge that tests can swap, and equips the accepted
// ones. By default it applies the library's own rule to the peer.
class AcceptingDelegate : public xpc::ListenerDelegate {
public:
    std::function<bool(xpc::Connection&)> judge = [](xpc::Connection& c) { return xpc::isTrusted(c.peer()); };
    xpc::ExportedObject object;
    xpc::Interface interface;
    bool shouldAcceptNewConnection(xpc::Listener&, xpc::Connection& connection) override
    {
        if (!judge(connection))
            return false;
        // Interface and object are attached before true is returned, so an accepted connection has
        // its handlers from the start; a refused one gets neither.
        connection.setExportedInterface(interface);
        connection.setExportedObject(object);
        return true;
    }
};

// Used by both ends, so that client and service agree on the selectors: echo carries a reply, note
// does not.
xpc::Interface echoInterface()
{
    return xpc::Interface().add("echo:reply:", true).add("note:", false);
}

// Holds the service side's delegate and the inboxes; tests call listen() and connect() as they
// need them, so that one can act before there is a service or change the judge first.
class XpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qv-xpc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // Remembered because one test points the install root elsewhere; TearDown puts it back
        // even when that test stops halfway.
        root_ = std::getenv("QUIVEN_INSTALL_ROOT") ? std::getenv("QUIVEN_INSTALL_ROOT") : "";
        delegate_ = std::make_shared<AcceptingDelegate>();
        delegate_->interface = echoInterface();
        delegate_->object.on("echo:reply:", [this](const nlohmann::json& args, xpc::ReplyBlock reply) {
            // Recorded before the reply is sent, so whoever has the reply can rely on the call
            // being in the inbox.
            calls.put("echo " + args[0].get<std::string>());
            if (reply)
                reply(nlohmann::json::array({args[0]}));
        });
        delegate_->object.on("note:", [this](const nlohmann::json& args, xpc::ReplyBlock) {
            calls.put("note " + args[0].get<std::string>());
        });
    }
    void TearDown() override
    {
        // The listener ends first. Its handlers write into the inboxes, which are declared after
        // it and would be destroyed before it, and its socket lies in the folder removed below.
        listener_.reset();
        ::setenv("QUIVEN_INSTALL_ROOT", root_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(runtime_, ec);
    }
    void listen(const std::string& name = "group.com.quiven.Test")
    {
        std::string failure;
        listener_ = xpc::Listener::machService(name, &failure);
        ASSERT_TRUE(listener_) << failure;
        // The delegate is in place before resume, so the first connection already finds a judge.
        listener_->setDelegate(delegate_);
        listener_->resume();
    }
    // Opens a client for the name; resends bounds how often an unacknowledged message is tried
    // again. Tests of failure pass a small number to hear of it soon, tests of reconnecting a
    // large one.
    std::shared_ptr<xpc::Connection> connect(const std::string& name = "group.com.quiven.Test", int resends = 3)
    {
        auto connection = xpc::Connection::toMachService(name, xpc::Connection::Options{resends});
        connection->setRemoteObjectInterface(echoInterface());
        connection->resume();
        return connection;
    }
    // Folds an error into text such as "XPCConnection 4097", so that tests can compare whole lists
    // of them.
    xpc::Proxy::ErrorHandler recordErrors()
    {
        return [this](const xpc::Error& e) { errors.put(e.domain + " " + std::to_string(e.code)); };
    }

    std::string runtime_, root_;
    std::shared_ptr<AcceptingDelegate> delegate_;
    std::unique_ptr<xpc::Listener> listener_;
    Inbox calls, errors, replies;
};

TEST_F(XpcTest, SocketPathsFollowTheRuntimeFolderAndRefuseNamesThatLeaveIt)
{
    EXPECT_EQ(xpc::socketPath("group.com.quiven.VorcastService"), runtime_ + "/quiven/xpc/group.com.quiven.VorcastService");
    // Joined to the folder, these would name the folder itself, a place above it or one in a
    // subfolder.
    for (const std::string bad : {"", "a/b", "..", "."})
        EXPECT_FALSE(xpc::socketPath(bad)) << bad;
    // Harmless characters, but 200 of them are more than a socket address can hold.
    EXPECT_FALSE(xpc::socketPath(std::string(200, 'x')));
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without a runtime folder the path falls back to the temporary one, with the user id in it to
    // keep users apart.
    const std::string expected = (fs::temp_directory_path() / ("quiven-" + std::to_string(::getuid())) / "xpc" / "n").string();
    EXPECT_EQ(xpc::socketPath("n"), expected);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);

    // A listener whose path would be too long says so, and how long a path may be; a name that
    // would leave the folder is still a name no socket can have.
    const std::string deep = runtime_ + "/" + std::string(100, 'r');
    ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    const std::string path = deep + "/quiven/xpc/group.com.quiven.Test";
    std::string failure;
    EXPECT_FALSE(xpc::Listener::machService("group.com.quiven.Test", &failure));
    // On Linux sun_path has 108 bytes, and one goes to the terminating NUL.
    EXPECT_EQ(failure, "the socket path " + path + " is " + std::to_string(path.size()) +
                           " bytes long, and a socket path may be at most 107 bytes");
    EXPECT_FALSE(xpc::Listener::machService("a/b", &failure));
    EXPECT_EQ(failure, "no socket can be named after \"a/b\"");
    // The length has to be checked before any folder is created.
    EXPECT_FALSE(fs::exists(deep)) << "nothing made for a socket that cannot be";
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
}

TEST_F(XpcTest, TheListenersFolderAndSocketAreOursAlone)
{
    listen();
    struct stat st{};
    ASSERT_EQ(::stat((runtime_ + "/quiven/xpc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((runtime_ + "/quiven").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(listener_->path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(listener_->handedOver());

    // A second listener on a served name fails; once the first ends, its socket goes.
    std::string failure;
    EXPECT_FALSE(xpc::Listener::machService("group.com.quiven.Test", &failure));
    EXPECT_NE(failure.find("another listener"), std::string::npos) << failure;
    // Copied now, because the listener that could tell it is gone after the reset.
    const std::string path = listener_->path();
    listener_.reset();
    EXPECT_FALSE(fs::exists(path));
}

// The folder above the sockets' may have been there: it keeps its mode, and one that others may
// write without the sticky bit is refused; the sockets' folder the listener makes is 0700.
TEST_F(XpcTest, AFolderThatWasThereKeepsItsModeAndAnOpenOneIsRefused)
{
    struct Row {
        mode_t mode;
        bool served;
    };
    // Write permission for the group or for others decides: 0750 is served, 0730 is not. 01777 is
    // served although all may write, since the sticky bit keeps them from removing or renaming
    // what belongs to someone else.
    const Row rows[] = {{01777, true}, {0755, true}, {0700, true}, {0750, true}, {0777, false}, {0770, false}, {0730, false}};
    const fs::path above = fs::path(runtime_) / "quiven";
    size_t heard = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode));
        std::error_code ec;
        fs::remove_all(above, ec);
        ASSERT_EQ(::mkdir(above.c_str(), 0700), 0);
        // mkdir's mode is reduced by the umask, chmod's is not, so the exact mode is set in a
        // second step.
        ASSERT_EQ(::chmod(above.c_str(), row.mode), 0);
        std::string failure;
        auto listener = xpc::Listener::machService("group.com.quiven.Test", &failure);
        struct stat st{};
        ASSERT_EQ(::stat(above.c_str(), &st), 0);
        // The mask is 07777 rather than 0777 so that the sticky bit of 01777 is compared as well.
        EXPECT_EQ(st.st_mode & 07777, row.mode) << "a folder the listener did not make keeps its mode";
        if (!row.served) {
            EXPECT_FALSE(listener);
            EXPECT_NE(failure.find("is not ours alone"), std::string::npos) << failure;
            EXPECT_FALSE(fs::exists(above / "xpc" / "group.com.quiven.Test"));
            continue;
        }
        ASSERT_TRUE(listener) << failure;
        ASSERT_EQ(::stat((above / "xpc").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        listener->setDelegate(delegate_);
        listener->resume();
        // Handed to the fixture, so TearDown ends it if an assertion leaves the test early.
        listener_ = std::move(listener);
        auto connection = connect();
        connection->remoteObjectProxy(recordErrors()).send("note:", {std::to_string(row.mode)});
        // The inbox is not emptied between rows, so the number waited for grows by one with each
        // served row and reaches four.
        ASSERT_TRUE(calls.waitFor(++heard));
        connection->invalidate();
        // Ended before the next turn removes the folder that its socket lies in.
        listener_.reset();
    }
    // The sockets' own folder, when it was there open, is refused too and keeps its mode.
    std::error_code ec;
    fs::remove_all(above, ec);
    ASSERT_TRUE(fs::create_directories(above / "xpc"));
    ASSERT_EQ(::chmod((above / "xpc").c_str(), 0777), 0);
    std::string failure;
    EXPECT_FALSE(xpc::Listener::machService("group.com.quiven.Test", &failure));
    EXPECT_NE(failure.find("is not ours alone"), std::string::npos) << failure;
    struct stat st{};
    ASSERT_EQ(::stat((above / "xpc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
}

TEST_F(XpcTest, MessagesReachTheExportedObjectInOrderAndRepliesComeBack)
{
    listen();
    auto connection = connect();
    auto proxy = connection->remoteObjectProxy(recordErrors());
    for (int i = 0; i < 50; ++i)
        proxy.send("note:", {std::to_string(i)});
    // Sent last on the same connection, so its reply also tells that the fifty notes before it
    // were handled, and the calls can be read without another wait.
    proxy.send("echo:reply:", {"hello"}, [this](const nlohmann::json& args) { replies.put(args[0].get<std::string>()); });
    ASSERT_TRUE(replies.waitFor(1));
    EXPECT_EQ(replies.snapshot(), std::vector<std::string>{"hello"});
    const auto seen = calls.snapshot();
    // Fifty notes and the echo; the position of each note shows that the order held.
    ASSERT_EQ(seen.size(), 51u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[size_t(i)], "note " + std::to_string(i));
    EXPECT_TRUE(errors.snapshot().empty());
    connection->invalidate();
}

TEST_F(XpcTest, BytesTravelUnchanged)
{
    std::string received;
    std::mutex m;
    // Replaces the fixture's handler, which would ask for a string where this message carries
    // binary data.
    delegate_->object.on("note:", [&](const nlohmann::json& args, xpc::ReplyBlock) {
        std::lock_guard lock(m);
        const auto& bytes = args[0].get_binary();
        received.assign(bytes.begin(), bytes.end());
        calls.put("bytes");
    });
    listen();
    auto connection = connect();
    // Long enough not to fit one small read, and made of every byte value, zeros included: 7 is
    // odd, so i * 7 modulo 256 runs through all 256 values. For i = 37 the product 259 becomes 3.
    std::string payload(300000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    connection->remoteObjectProxy(recordErrors())
        .send("note:", nlohmann::json::array({nlohmann::json::binary({payload.begin(), payload.end()})}));
    ASSERT_TRUE(calls.waitFor(1));
    // The handler holds this lock while it fills received and announces it, so taking it here
    // waits until the handler is done.
    std::lock_guard lock(m);
    EXPECT_EQ(received, payload);
}

TEST_F(XpcTest, WithoutAServiceTheErrorHandlerHearsAndTheSenderDoesNotWait)
{
    // Nobody listens on this name, and a single resend keeps the wait for the failure short.
    auto connection = connect("group.com.quiven.Nobody", 1);
    auto proxy = connection->remoteObjectProxy(recordErrors());
    proxy.send("note:", {"lost"});  // returns at once: it only queues
    ASSERT_TRUE(errors.waitFor(1));
    EXPECT_EQ(errors.snapshot(), std::vector<std::string>{"XPCConnection 4097"});
}

// Another user's folder could hold a socket of theirs under a service's name: with the socket
// folder, or the one above it, someone else's, a connection and a new listener refuse it. As root
// the folder really changes hands; otherwise the checks are told it did.
TEST_F(XpcTest, AFolderOfAnotherUserIsRefusedByBothEnds)
{
    listen();
    uint32_t other = 54321;  // some other user
    for (const fs::path& folder : {fs::path(runtime_) / "quiven", fs::path(runtime_) / "quiven" / "xpc"}) {
        SCOPED_TRACE(folder.string());
        // Only root may give a folder to another user; anyone else goes through the hook that
        // reports a false owner.
        const bool root = ::geteuid() == 0;
        if (root)
            ASSERT_EQ(::chown(folder.c_str(), other, static_cast<gid_t>(-1)), 0);
        else
            xpc::setFolderOwnerForTests([folder, other](const std::string& path, uint32_t owner) {
                // Lies about the one folder under test and passes the real owner on for the rest,
                // so each of the two checks is tried alone.
                return fs::path(path) == folder ? other : owner;
            });
        // An inbox for each folder, declared before the connection whose error handler refers to
        // it.
        Inbox refused;
        auto connection = connect("group.com.quiven.Test", 0);
        connection->remoteObjectProxy([&](const xpc::Error& e) { refused.put(e.domain + " " + std::to_string(e.code)); })
            .send("note:", {"refused"});
        ASSERT_TRUE(refused.waitFor(1));
        EXPECT_EQ(refused.snapshot(), std::vector<std::string>{"XPCConnection 4097"});
        std::string failure;
        // A different name, because the first is being served and would fail for that reason
        // instead of for the folder's owner.
        EXPECT_FALSE(xpc::Listener::machService("group.com.quiven.Other", &failure));
        EXPECT_NE(failure.find("is not ours alone"), std::string::npos) << failure;
        connection->invalidate();
        // Undone inside the loop, so the next turn has just its own folder in foreign hands and
        // the end of the test has none.
        if (root)
            ASSERT_EQ(::chown(folder.c_str(), ::getuid(), static_cast<gid_t>(-1)), 0);
        else
            xpc::setFolderOwnerForTests({});
    }
    // The listener started at the top has been running all along, yet neither refused message came
    // through to its object.
    EXPECT_TRUE(calls.snapshot().empty());
    // The folders ours again, both ends work.
    auto connection = connect();
    connection->remoteObjectProxy(recordErrors()).send("note:", {"through"});
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.snapshot(), std::vector<std::string>{"note through"});
}

TEST_F(XpcTest, ARefusedPeerNeverReachesTheObject)
{
    // Set before listen(), so no connection can be judged by the default rule.
    delegate_->judge = [](xpc::Connection&) { return false; };
    listen();
    auto connection = connect("group.com.quiven.Test", 0);
    connection->remoteObjectProxy(recordErrors()).send("note:", {"refused"});
    ASSERT_TRUE(errors.waitFor(1));
    EXPECT_TRUE(calls.snapshot().empty());
}

TEST_F(XpcTest, PeersOutsideTheInstallRootFailBothEnds)
{
    // The listener's own judge takes anyone: the client still refuses a service outside the root.
    delegate_->judge = [](xpc::Connection&) { return true; };
    // Started while the install root still covers this program; the root is moved only afterwards,
    // and the client then judges the service by the new one.
    listen();
    ::setenv("QUIVEN_INSTALL_ROOT", runtime_.c_str(), 1);
    auto connection = connect("group.com.quiven.Test", 0);
    connection->remoteObjectProxy(recordErrors()).send("note:", {"refused"});
    ASSERT_TRUE(errors.waitFor(1));
    // Code 4100 and not the 4097 of an unreachable service: the socket was there, but its owner
    // was turned down.
    EXPECT_EQ(errors.snapshot(), std::vector<std::string>{"XPCConnection 4100"});
    EXPECT_TRUE(calls.snapshot().empty());

    // And the trust rule itself, on which the listener's judges rest.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The same user, process and path as in the check that passes below; the install root is all
    // that differs.
    EXPECT_FALSE(xpc::isTrusted({::getuid(), ::getpid(), self}));
    ::setenv("QUIVEN_INSTALL_ROOT", root_.c_str(), 1);
    EXPECT_TRUE(xpc::isTrusted({::getuid(), ::getpid(), self}));
    // With the root restored, a foreign user id or an empty program path is each enough to fail.
    EXPECT_FALSE(xpc::isTrusted({::getuid() + 1, ::getpid(), self}));
    EXPECT_FALSE(xpc::isTrusted({::getuid(), ::getpid(), ""}));
    // Lying under the root is not enough: this test program counts only as one of the build's
    // test programs, and no other program of the root does.
    ::unsetenv("QUIVEN_TRUSTED_TEST_PROGRAMS");
    EXPECT_FALSE(xpc::isTrusted({::getuid(), ::getpid(), self}));
    ::setenv("QUIVEN_TRUSTED_TEST_PROGRAMS", "tests", 1);
}

TEST_F(XpcTest, SelectorsOutsideTheInterfaceAndOversizedMessagesFailAtOnce)
{
    listen();
    auto connection = connect();
    auto proxy = connection->remoteObjectProxy(recordErrors());
    proxy.send("unknown:", {1});
    // One byte of content over the frame limit, before any encoding is added.
    proxy.send("note:", nlohmann::json::array({nlohmann::json::binary(std::vector<uint8_t>(xpc::kMaxFrame + 1))}));
    ASSERT_TRUE(errors.waitFor(2));
    // In the order sent: 4097 for the selector that the interface lacks, 4101 for the size. The
    // object hears of neither.
    EXPECT_EQ(errors.snapshot(), (std::vector<std::string>{"XPCConnection 4097", "XPCConnection 4101"}));
    EXPECT_TRUE(calls.snapshot().empty());
}

// A service that takes one message and ends before acknowledging it, as one killed in its method
// would: its greeting is the real one, so the client trusts it.
// A service on the name that takes one message and goes without acknowledging it.
void serveOnceWithoutAck(const std::string& name, const std::shared_ptr<Inbox>& taken)
{
    const auto socketPath = xpc::socketPath(name);
    ASSERT_TRUE(socketPath);
    const std::string path = *socketPath;
    // No listener has run yet to make the socket's folder.
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // Bound and listening before the thread starts, so a client that connects right after this
    // function returns finds the socket.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // The thread holds its inbox: it may still be leaving put() when the test ends.
    std::thread([fd, path, taken] {
        const int client = ::accept(fd, nullptr, nullptr);
        // The client expects a greeting before it sends; without it there would be nothing to
        // receive.
        xpc::sendGreeting(client);
        char buffer[256];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        ::unlink(path.c_str());
        ::close(fd);
        ::close(client);
        // Announced last, after the socket file is removed and both descriptors are closed: a test
        // that hears this may serve the name again at once.
        taken->put(std::to_string(n));
    }).detach();
}

TEST_F(XpcTest, AMessageNotAcknowledgedIsSentAgainAfterReconnecting)
{
    auto taken = std::make_shared<Inbox>();
    serveOnceWithoutAck("group.com.quiven.Test", taken);
    // Between the end of the first service and listen() there is no socket at the path, so the
    // allowance must be large enough to outlast the attempts that fail meanwhile.
    auto connection = connect("group.com.quiven.Test", 50);
    connection->remoteObjectProxy(recordErrors()).send("note:", {"again"});
    ASSERT_TRUE(taken->waitFor(1));
    listen();
    ASSERT_TRUE(calls.waitFor(1));
    // One entry: the first service took the bytes but had no object, so just the resent message
    // reached a handler.
    EXPECT_EQ(calls.snapshot(), std::vector<std::string>{"note again"});
    EXPECT_TRUE(errors.snapshot().empty());
    connection->invalidate();
}

// The count a caller acts on: a message the service took without acknowledging it is not
// counted, and the one sent again is counted once, beside the later ones.
TEST_F(XpcTest, EachMessageCountsAsAcknowledgedOnceAlsoWhenSentAgain)
{
    auto taken = std::make_shared<Inbox>();
    serveOnceWithoutAck("group.com.quiven.Test", taken);
    auto connection = connect("group.com.quiven.Test", 50);
    auto proxy = connection->remoteObjectProxy(recordErrors());
    proxy.send("note:", {"first"});
    ASSERT_TRUE(taken->waitFor(1));
    // The bytes were received, but being received is not being acknowledged.
    EXPECT_EQ(connection->acknowledged(), 0u);
    listen();
    // Queued behind the first message, which still awaits its acknowledgement; it must keep its
    // place ahead of them when it is sent again.
    for (const char* more : {"a", "b", "c"})
        proxy.send("note:", {more});
    ASSERT_TRUE(calls.waitFor(4));
    // A handler runs before the client has its acknowledgement, so four calls do not yet mean a
    // count of four and the count is polled.
    quiven::test::waitUntil([&] { return connection->acknowledged() >= 4; }, std::chrono::seconds(60), std::chrono::milliseconds(10));
    // Exactly four, for "first", "a", "b" and "c"; counting the lost attempt too would give five.
    EXPECT_EQ(connection->acknowledged(), 4u);
    EXPECT_EQ(calls.snapshot(), (std::vector<std::string>{"note first", "note a", "note b", "note c"}));
    EXPECT_TRUE(errors.snapshot().empty());
    connection->invalidate();
}

TEST_F(XpcTest, ResendsAreBounded)
{
    auto connection = connect("group.com.quiven.Gone", 2);
    connection->remoteObjectProxy(recordErrors()).send("note:", {"x"});
    ASSERT_TRUE(errors.waitFor(1));
    // The attempts together produce one error, not one each.
    EXPECT_EQ(errors.snapshot().size(), 1u);
}

// A trusted peer that sends what is no message loses its connection; the service goes on.
TEST_F(XpcTest, MalformedFramesCloseOnlyTheirConnection)
{
    listen();
    // In turn: a type that is a number, an id that is a string, an array where a map belongs, and
    // bytes that are not CBOR, since 0xff is a break code with nothing to end.
    std::vector<std::vector<uint8_t>> bodies = {
        nlohmann::json::to_cbor({{"t", 5}, {"id", 1}}),
        nlohmann::json::to_cbor({{"t", "call"}, {"id", "one"}, {"sel", "note:"}}),
        nlohmann::json::to_cbor(nlohmann::json::array({1, 2})),
        {0xff, 0x00, 0x13},
    };
    // A hundred thousand arrays inside one another, bare and as a message's member: refused at the
    // bound of nesting, not read by recursion down to the end of the stack.
    std::vector<std::vector<uint8_t>> deep(2, std::vector<uint8_t>{0xa1, 0x61, 'a'});
    deep[0].clear();
    for (auto& body : deep) {
        // 0x81 is an array of one element, so each byte nests the next one deeper; the 0x00 at the
        // end is the innermost value and makes the whole well-formed.
        body.insert(body.end(), 100000, 0x81);
        body.push_back(0x00);
    }
    bodies.insert(bodies.end(), deep.begin(), deep.end());
    for (const auto& body : bodies) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, listener_->path().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        char greeting = 0;
        // The greeting is taken off first, or the later recv would return that byte instead of
        // showing the end of the stream.
        ASSERT_EQ(::recv(fd, &greeting, 1, 0), 1);
        // The length goes ahead as four bytes, highest first: 100001 bytes become 00 01 86 a1.
        std::vector<uint8_t> frame = {uint8_t(body.size() >> 24), uint8_t(body.size() >> 16), uint8_t(body.size() >> 8),
                                      uint8_t(body.size())};
        frame.insert(frame.end(), body.begin(), body.end());
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test program.
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed by the service
        ::close(fd);
    }
    // A frame announcing more than the limit is not read at all.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, listener_->path().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        char greeting = 0;
        ASSERT_EQ(::recv(fd, &greeting, 1, 0), 1);
        // Announces 2147483647 bytes and sends none of them, so the service has to close on the
        // header alone instead of waiting for a body.
        const uint8_t header[4] = {0x7f, 0xff, 0xff, 0xff};
        ASSERT_EQ(::send(fd, header, 4, MSG_NOSIGNAL), 4);
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
    // The same listener has now dropped every raw connection and must still accept and serve a
    // regular one.
    auto connection = connect();
    connection->remoteObjectProxy(recordErrors()).send("note:", {"still served"});
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.snapshot(), std::vector<std::string>{"note still served"});
    connection->invalidate();
}

TEST_F(XpcTest, AHandedOverSocketIsServed)
{
    const auto path = *xpc::socketPath("handed");
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // Under systemd's socket activation the passed descriptors begin at 3. Whatever the test
    // runner has there is set aside; the result is -1 when it was unused.
    const int saved = ::dup(3);
    ASSERT_EQ(::dup2(fd, 3), 3);
    ::close(fd);
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    ::setenv("LISTEN_FDS", "1", 1);
    // A name other than the bound one: the listener has to take the descriptor it is handed and
    // not make a socket of its own.
    listen("some.other.name");
    EXPECT_TRUE(listener_->handedOver());
    // Cleared once used, so that a later listener or a child process does not claim the descriptor
    // again.
    EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
    // The client finds the service under the path bound above, not under the name given to the
    // listener.
    auto connection = connect("handed");
    connection->remoteObjectProxy(recordErrors()).send("note:", {"via fd 3"});
    ASSERT_TRUE(calls.waitFor(1));
    connection->invalidate();
    // Ended before descriptor 3 is given back, or the listener would be working on whatever is
    // restored there.
    listener_.reset();
    if (saved >= 0) {
        ::dup2(saved, 3);
        ::close(saved);
    }
}

}  // namespace
