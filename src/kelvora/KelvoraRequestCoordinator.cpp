#include "kelvora/KelvoraRequestCoordinator.h"

#include "platform/dispatch/Dispatch.h"

#include <coroutine>
#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quiven {
namespace {

// One running resolution: its outcome once it has ended, and the callers waiting for it.
struct SharedResolution {
    std::optional<KelvoraRequestCoordinator::Outcome> outcome;
    std::vector<std::coroutine_handle<>> waiters;
};

// Suspends a caller until the resolution has ended and hands it a copy of the outcome.
class OutcomeAwaiter {
public:
    explicit OutcomeAwaiter(std::shared_ptr<SharedResolution> resolution) : resolution_(std::move(resolution)) {}
    bool await_ready() const { return resolution_->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> caller) { resolution_->waiters.push_back(caller); }
    KelvoraRequestCoordinator::Outcome await_resume() const { return *resolution_->outcome; }

private:
    std::shared_ptr<SharedResolution> resolution_;
};

void assertMainThread()
{
    platform::dispatch::Queue::main().assertCurrent();
}

}  // namespace

struct KelvoraRequestCoordinator::Table {
    std::map<Key, std::shared_ptr<SharedResolution>> inFlight;
};

namespace {

QCoro::Task<KelvoraRequestCoordinator::Outcome> runOperation(const KelvoraRequestCoordinator::Operation& operation)
{
    try {
        co_return co_await operation();
    } catch (const std::exception& e) {
        co_return std::unexpected(KelvoraError::requestFailed(e.what()));
    }
}

// Owns the operation for as long as it runs (its coroutine may refer to the callable), then
// forgets the resolution before any caller resumes, so that a caller asking again at once
// starts a new one.
QCoro::Task<> driveResolution(std::weak_ptr<KelvoraRequestCoordinator::Table> table, KelvoraRequestCoordinator::Key key,
                    std::shared_ptr<SharedResolution> resolution, KelvoraRequestCoordinator::Operation operation)
{
    KelvoraRequestCoordinator::Outcome outcome = co_await runOperation(operation);
    assertMainThread();
    if (auto owner = table.lock()) {
        auto it = owner->inFlight.find(key);
        if (it != owner->inFlight.end() && it->second == resolution)
            owner->inFlight.erase(it);
    }
    resolution->outcome = std::move(outcome);
    for (std::coroutine_handle<> waiter : std::exchange(resolution->waiters, {}))
        waiter.resume();
}

}  // namespace

KelvoraRequestCoordinator::KelvoraRequestCoordinator() : table_(std::make_shared<Table>()) {}

KelvoraRequestCoordinator::~KelvoraRequestCoordinator() = default;

QCoro::Task<KelvoraRequestCoordinator::Outcome> KelvoraRequestCoordinator::request(Key key, Operation operation)
{
    assertMainThread();
    std::shared_ptr<SharedResolution> resolution;
    if (auto it = table_->inFlight.find(key); it != table_->inFlight.end()) {
        resolution = it->second;
    } else {
        resolution = std::make_shared<SharedResolution>();
        table_->inFlight.emplace(key, resolution);
        // Not awaited here: the resolution belongs to no caller and finishes on its own.
        driveResolution(table_, std::move(key), resolution, std::move(operation));
    }
    // A named awaiter: g++ 12 can destroy a temporary one inside a co_await expression twice.
    OutcomeAwaiter awaiter(std::move(resolution));
    co_return co_await awaiter;
}

size_t KelvoraRequestCoordinator::inFlightCount() const { return table_->inFlight.size(); }

}  // namespace quiven
