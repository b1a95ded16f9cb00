#include "kelvora/KelvoraError.h"
#include "kelvora/KelvoraRequestCoordinator.h"

#include "KelvoraTestSupport.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace quiven;
using Outcome = KelvoraRequestCoordinator::Outcome;
using Key = KelvoraRequestCoordinator::Key;

namespace {

// Something an operation waits for (co_await latch.opened()), opened by the test or by another
// operation. The awaiter refers to the latch: QCoro copies what it awaits.
class Latch {
public:
    struct Awaiter {
        Latch* latch;
        bool await_ready() const { return latch->open_; }
        void await_suspend(std::coroutine_handle<> waiter) { latch->waiters_.push_back(waiter); }
        void await_resume() const {}
    };
    Awaiter opened() { return Awaiter{this}; }
    void open()
    {
        open_ = true;
        for (auto waiter : std::exchange(waiters_, {}))
            waiter.resume();
    }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

Kelvora recordOf(const std::string& label) { return Kelvora{label, KelvoraDTO{"kv-" + label, "token-" + label}}; }

// A caller that keeps what it received, whatever becomes of its task.
QCoro::Task<> callInto(KelvoraRequestCoordinator& coordinator, Key key, KelvoraRequestCoordinator::Operation operation,
                       std::shared_ptr<std::optional<Outcome>> received)
{
    *received = co_await coordinator.request(std::move(key), std::move(operation));
}

const Key kProject1{"user-1", "org-1", "project-1"};

}  // namespace

TEST(KelvoraErrorTest, EveryCaseHasItsText)
{
    struct Case {
        KelvoraError error;
        const char* text;
    } cases[] = {
        {KelvoraError::requestFailed("Failed to generate hash string"), "Kelvora request failed: Failed to generate hash string"},
        {KelvoraError::requestFailed(""), "Kelvora request failed: "},
        {KelvoraError::missingPublicKeyXY(), "Failed to export public key X/Y."},
        {KelvoraError::couldntDeleteKelvoraData(), "Failed to delete kelvora data."},
        {KelvoraError::couldntDeletePaskey(), "Failed to delete passkey."},
        {KelvoraError::couldntFindTeamID(), "Missing TeamIDPrefix in Info.plist."},
        {KelvoraError::kelvoraSignatureUnverifiable(),
         "Kelvora signature could not be verified because org public keys are unavailable."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_EQ(c.error.localizedDescription(), c.text);
    }
    EXPECT_NE(KelvoraError::requestFailed("a"), KelvoraError::requestFailed("b"));
}

class KelvoraRequestCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override { kelvora_test::startMainThread(); }

    KelvoraRequestCoordinator coordinator;
};

TEST_F(KelvoraRequestCoordinatorTest, CallersDuringOneResolutionShareItsRecord)
{
    Latch answer;
    int runs = 0;
    auto first = [&]() -> QCoro::Task<Outcome> {
        ++runs;
        co_await answer.opened();
        co_return recordOf("user-1:project-1");
    };
    auto second = [&]() -> QCoro::Task<Outcome> {
        ++runs;
        co_return recordOf("never");
    };
    auto a = coordinator.request(kProject1, first);
    auto b = coordinator.request(kProject1, second);
    EXPECT_EQ(coordinator.inFlightCount(), 1u);
    EXPECT_FALSE(a.isReady() || b.isReady());

    answer.open();
    ASSERT_TRUE(a.isReady() && b.isReady());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(QCoro::waitFor(a), recordOf("user-1:project-1"));
    EXPECT_EQ(QCoro::waitFor(b), recordOf("user-1:project-1"));
    EXPECT_EQ(coordinator.inFlightCount(), 0u);

    // A call after the end starts anew.
    auto c = coordinator.request(kProject1, second);
    ASSERT_TRUE(c.isReady());
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(QCoro::waitFor(c), recordOf("never"));
}

TEST_F(KelvoraRequestCoordinatorTest, CallersShareAFailureAndTheNextCallStartsAnew)
{
    Latch answer;
    int runs = 0;
    auto failing = [&]() -> QCoro::Task<Outcome> {
        ++runs;
        co_await answer.opened();
        co_return std::unexpected(KelvoraError::kelvoraSignatureUnverifiable());
    };
    auto a = coordinator.request(kProject1, failing);
    auto b = coordinator.request(kProject1, failing);
    answer.open();
    ASSERT_TRUE(a.isReady() && b.isReady());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(QCoro::waitFor(a).error(), KelvoraError::kelvoraSignatureUnverifiable());
    EXPECT_EQ(QCoro::waitFor(b).error(), KelvoraError::kelvoraSignatureUnverifiable());

    auto again = coordinator.request(kProject1, failing);
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(again.isReady());
    EXPECT_EQ(coordinator.inFlightCount(), 0u);
}

TEST_F(KelvoraRequestCoordinatorTest, AThrowingOperationEndsWithRequestFailedForEveryCaller)
{
    Latch answer;
    auto throwing = [&]() -> QCoro::Task<Outcome> {
        co_await answer.opened();
        throw std::runtime_error("socket closed");
    };
    auto a = coordinator.request(kProject1, throwing);
    auto b = coordinator.request(kProject1, throwing);
    answer.open();
    ASSERT_TRUE(a.isReady() && b.isReady());
    EXPECT_EQ(QCoro::waitFor(a).error(), KelvoraError::requestFailed("socket closed"));
    EXPECT_EQ(QCoro::waitFor(b).error(), KelvoraError::requestFailed("socket closed"));
    EXPECT_EQ(coordinator.inFlightCount(), 0u);
}

TEST_F(KelvoraRequestCoordinatorTest, DifferentKeysRunAtTheSameTime)
{
    // Each operation waits for the other to have started: were they run one after the other,
    // neither would end.
    Latch started1, started2;
    auto project1 = [&]() -> QCoro::Task<Outcome> {
        started1.open();
        co_await started2.opened();
        co_return recordOf("user-1:project-1");
    };
    auto project2 = [&]() -> QCoro::Task<Outcome> {
        started2.open();
        co_await started1.opened();
        co_return recordOf("user-1:project-2");
    };
    auto a = coordinator.request(kProject1, project1);
    auto b = coordinator.request({"user-1", "org-1", "project-2"}, project2);
    ASSERT_TRUE(a.isReady() && b.isReady());
    EXPECT_EQ(QCoro::waitFor(a), recordOf("user-1:project-1"));
    EXPECT_EQ(QCoro::waitFor(b), recordOf("user-1:project-2"));
}

TEST_F(KelvoraRequestCoordinatorTest, AnotherUserOrOrganisationOfTheProjectGetsItsOwnResolution)
{
    Latch answer;
    int runs = 0;
    auto operationFor = [&](std::string label) {
        return [&, label]() -> QCoro::Task<Outcome> {
            ++runs;
            co_await answer.opened();
            co_return recordOf(label);
        };
    };
    auto a = coordinator.request(kProject1, operationFor("user-1:project-1"));
    auto b = coordinator.request({"user-2", "org-1", "project-1"}, operationFor("user-2:project-1"));
    auto c = coordinator.request({"user-1", "org-2", "project-1"}, operationFor("user-1:project-1 in org-2"));
    EXPECT_EQ(coordinator.inFlightCount(), 3u);
    answer.open();
    ASSERT_TRUE(a.isReady() && b.isReady() && c.isReady());
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(QCoro::waitFor(a)->keychainLabel, "user-1:project-1");
    EXPECT_EQ(QCoro::waitFor(b)->keychainLabel, "user-2:project-1");
    EXPECT_EQ(QCoro::waitFor(c)->keychainLabel, "user-1:project-1 in org-2");
}

TEST_F(KelvoraRequestCoordinatorTest, ACallerThatGoesAwayDoesNotStopTheSharedWork)
{
    Latch answer;
    bool finished = false;
    auto operation = [&]() -> QCoro::Task<Outcome> {
        co_await answer.opened();
        finished = true;
        co_return recordOf("user-1:project-1");
    };
    // The caller that started the resolution drops its task at once.
    auto leaver = std::make_shared<std::optional<Outcome>>();
    callInto(coordinator, kProject1, operation, leaver);
    auto stayer = coordinator.request(kProject1, operation);

    answer.open();
    EXPECT_TRUE(finished);
    ASSERT_TRUE(stayer.isReady());
    EXPECT_EQ(QCoro::waitFor(stayer), recordOf("user-1:project-1"));
    // It still received the outcome, as every caller does.
    ASSERT_TRUE(leaver->has_value());
    EXPECT_EQ(**leaver, recordOf("user-1:project-1"));
}

TEST(KelvoraRequestCoordinatorLifetimeTest, AResolutionOutlivesItsCoordinator)
{
    kelvora_test::startMainThread();
    Latch answer;
    auto operation = [&]() -> QCoro::Task<Outcome> {
        co_await answer.opened();
        co_return recordOf("user-1:project-1");
    };
    auto coordinator = std::make_unique<KelvoraRequestCoordinator>();
    auto caller = coordinator->request(kProject1, operation);
    coordinator.reset();
    answer.open();
    ASSERT_TRUE(caller.isReady());
    EXPECT_EQ(QCoro::waitFor(caller), recordOf("user-1:project-1"));
}
