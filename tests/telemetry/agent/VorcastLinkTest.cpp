// The applications' link to the agent: its service name, a send without an agent, and the agent's
// delegate serving its queue over the link, in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentFixture.h"
#include "platform/bundle/Bundle.h"
#include "platform/xpc/Xpc.h"
#include "security/QuivenAppGroups.h"
#include "telemetryevents/VorcastTasks.h"

using quiven::VorcastTasks;

namespace {

// The name is computed once per process: each case runs in a fresh one.
void expectServiceName(nlohmann::json info, const std::string& expected)
{
    platform::bundle::installMain({.identifier = "com.quiven.app.quivenApp", .info = std::move(info)});
    const bool same = VorcastTasks::machServiceName() == expected && VorcastTasks::localServiceName == std::string("com.quiven.VorcastService");
    // The verdict leaves as the exit status, 0 for a match and 1 otherwise. _Exit skips static
    // destructors and exit handlers, so the child ends without running any clean-up it shares with
    // the test program.
    std::_Exit(same ? 0 : 1);
}

TEST(VorcastTasksName, IsTheAppGroupFollowedByTheService)
{
    // The threadsafe style runs the program anew for each child, so neither case can inherit a
    // name already computed in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The prefix brings its own dot: "T3AM1D2345." goes straight in front of
    // "group.com.quiven.VorcastService". The second case has no prefix, and the name then starts
    // at "group.".
    EXPECT_EXIT(expectServiceName({{"TeamIDPrefix", "T3AM1D2345."}}, "T3AM1D2345.group.com.quiven.VorcastService"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(expectServiceName(nlohmann::json::object(), "group.com.quiven.VorcastService"),
                ::testing::ExitedWithCode(0), "");
}

class VorcastLinkTest : public AgentFixture {
protected:
    void TearDown() override
    {
        // Null in tests that never call serve(). Otherwise the listener is shut before the base
        // fixture takes down what the delegate works on.
        if (listener)
            listener->invalidate();
        AgentFixture::TearDown();
    }
    void serve(const std::shared_ptr<quiven::VorcastServiceDelegate>& delegate)
    {
        std::string failure;
        listener = platform::xpc::Listener::machService(VorcastTasks::machServiceName(), &failure);
        ASSERT_TRUE(listener) << failure;
        // The delegate is set before resume(), so the listener has it by the time it starts taking
        // connections.
        listener->setDelegate(delegate);
        listener->resume();
    }
    std::unique_ptr<platform::xpc::Listener> listener;
};

TEST_F(VorcastLinkTest, WithoutTheAgentTheProxyLogsAndTheSenderGoesOn)
{
    auto proxy = VorcastTasks::global().taskHandler();
    ASSERT_TRUE(proxy);
    // The clock covers only the two calls, not the wait for the log line below, so a send that
    // blocked on the missing agent would show up here.
    const auto before = std::chrono::steady_clock::now();
    (*proxy)->submitEvent(event(kDevice, base + 1), nullptr);
    (*proxy)->processEventsNow();
    // Sending only queues: the connection's attempts run on its own thread.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    ASSERT_TRUE(waitForLine("Error connecting to Vorcast service: "));
    const auto records = capture_->records();
    const auto line = std::find_if(records.begin(), records.end(), [](const auto& r) {
        return r.message.starts_with("Error connecting to Vorcast service: ");
    });
    ASSERT_NE(line, records.end());
    EXPECT_EQ(line->category, "vorcast");
    EXPECT_EQ(line->type, platform::oslog::Type::Default);
}

TEST_F(VorcastLinkTest, TheAgentKeepsWhatASenderSubmitsAndUploadsItWithTheUsersToken)
{
    storeBob(token());
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    serve(delegate);
    auto proxy = VorcastTasks::global().taskHandler();
    ASSERT_TRUE(proxy);

    // The id is built from the same device and time as the event submitted next, so the file
    // expected in the store can be named in advance.
    const std::string id = eventID(kDevice, base + 2);
    (*proxy)->submitEvent(event(kDevice, base + 2), [](const platform::xpc::Error& e) {
        // Runs only if the agent answers with an error, which for a well-formed event fails the
        // test.
        ADD_FAILURE() << "refused: " << e.localizedDescription;
    });
    waitForFiles({id + ".evt"});
    waitForEntries(*delegate->eventQueue(), 1);
    ASSERT_TRUE(waitForLine("VorcastService: Creating XPC listener."));

    // Bytes that are no event come back refused through the reply block.
    std::mutex m;
    std::vector<platform::xpc::Error> refusals;
    (*proxy)->submitEvent("{not an event", [&](const platform::xpc::Error& e) {
        // The reply arrives on another thread than the one polling below, so both sides take the
        // lock.
        std::lock_guard lock(m);
        refusals.push_back(e);
    });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return !refusals.empty();
    }));
    EXPECT_EQ(refusals[0].domain, "com.quiven.Vorcast");
    EXPECT_EQ(refusals[0].code, 1);

    // Counted before the flush, so that the upload shows as an increase whatever was submitted
    // earlier.
    const size_t before = submissions();
    (*proxy)->processEventsNow();
    // An empty list waits for the store to hold no event file, which is the sign that the flush
    // has dealt with the event.
    waitForFiles({});
    EXPECT_GT(submissions(), before);

    // The file can be gone while the processor is still finishing, so the queue in memory is
    // looked at only after it has stopped.
    ASSERT_TRUE(waitUntil([&] { return !delegate->eventQueue()->eventProcessorIsRunning(); }));
    EXPECT_TRUE(delegate->eventQueue()->eventsQueue().empty());
}

TEST_F(VorcastLinkTest, APeerOutsideTheInstallTreeNeverReachesTheQueue)
{
    auto delegate = makeDelegate();
    ASSERT_NE(delegate, nullptr);
    serve(delegate);
    // Copied into a string because the setenv that follows may invalidate the pointer getenv
    // returned.
    const std::string root = std::getenv("QUIVEN_INSTALL_ROOT");
    ::setenv("QUIVEN_INSTALL_ROOT", support.c_str(), 1);
    // With the install root moved to another folder, this test program itself plays the outside
    // peer. The connection is made by hand, not through VorcastTasks, so that the test can supply
    // its own error handler.
    auto connection = platform::xpc::Connection::toMachService(VorcastTasks::machServiceName(),
                                                               platform::xpc::Connection::Options{0});
    connection->setRemoteObjectInterface(quiven::VorcastTaskInterface::xpcInterface());
    connection->resume();
    std::mutex m;
    int failures = 0;
    // The refusal reaches the sender as a call of this handler. Waiting for it, with the changed
    // root still in place, makes the checks for an empty store meaningful: by then the send has
    // failed and is not merely under way.
    connection->remoteObjectProxy([&](const platform::xpc::Error&) {
        std::lock_guard lock(m);
        ++failures;
    }).send(quiven::VorcastTaskInterface::kSubmitEventSelector,
            nlohmann::json::array({nlohmann::json::binary({'{', '}'})}));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return failures == 1;
    }));
    ::setenv("QUIVEN_INSTALL_ROOT", root.c_str(), 1);
    // The handler refers to the mutex and the counter, which are destroyed before the connection
    // because they were declared after it. The connection is therefore closed while both still
    // exist.
    connection->invalidate();
    // Both places an accepted event would show are checked, the files on disk and the queue in
    // memory.
    EXPECT_TRUE(storedFiles().empty());
    EXPECT_TRUE(delegate->eventQueue()->eventsQueue().empty());
}

}  // namespace
