// The event queue against the in-process mock cloud (bob's account and devices, DevicesAPIFixture)
// with a fake token provider, a manual clock and a fresh store folder per test under the
// program's Application Support folder. Passes and loads are waited for on conditions, never for
// a time.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cloud/devices/DevicesAPIFixture.h"
#include "platform/dispatch/TimeSource.h"
#include "eventqueue/EventQueue.h"

inline constexpr const char* kThirdDevice = "d0000000-0000-4000-8000-0000000000d3";
inline constexpr double kTTL = 5184000;

// Answers with bob's token and the consents it is given, from the calling thread, or not at all.
class FakeTokenProvider : public quiven::EventQueueAuthDelegate {
public:
    void refreshCloudAccessToken(Completion completion) override
    {
        std::string token;
        quiven::ConsentsDTO consents;
        {
            std::lock_guard lock(mutex);
            ++calls;
            if (!answers)
                return;
            token = this->token;
            consents = this->consents;
        }
        completion(token, consents);
    }
    int callCount()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    int calls = 0;
    bool answers = true;
    std::string token;
    quiven::ConsentsDTO consents{true, {quiven::OptionalConsents::telemetry}};
};

class EventQueueFixture : public DevicesAPIFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<quiven::EventQueue> makeQueue(double wakeupInterval = 0, double runtimeInterval = 3600,
                                                  quiven::EventQueue::Options options = {});
    // A general-metadata event of the device, its time `second` seconds into the test's own
    // minute range, and its ID.
    static std::string event(const std::string& device, int second, const std::string& subject = "qcsn",
                             const std::string& metadata = "{}");
    static std::string eventID(const std::string& device, int second, const std::string& subject = "qcsn");
    // Submits and expects no refusal.
    void submit(quiven::EventQueue& queue, const std::string& encoded);
    // Starts a pass and waits until it has ended (or the gate stopped it).
    void pass(quiven::EventQueue& queue);
    // Waits until the queue holds this many entries.
    void waitForEntries(quiven::EventQueue& queue, size_t count);
    std::vector<std::string> queuedIDs(quiven::EventQueue& queue);
    // The event files in the store folder, sorted.
    std::vector<std::string> storedFiles() const;
    // Waits until the store folder holds exactly these files (removals run on their own).
    void waitForFiles(const std::vector<std::string>& files) const;
    int lineCount(const std::string& text) const;
    // The submissions the mock received since the test began.
    size_t submissions();
    // The mock's kept-event and duplicate counts.
    size_t keptEvents();
    size_t duplicates(const std::string& device);
    void verdicts(nlohmann::json spec);
    // Polls the condition for 30 s at most.
    static bool waitUntil(const std::function<bool()>& condition);

    std::string support;
    std::string folder;  // the store folder
    std::shared_ptr<FakeTokenProvider> auth = std::make_shared<FakeTokenProvider>();
    std::shared_ptr<platform::dispatch::ManualTimeSource> clock;
    static std::atomic<int> minute;  // each test's events get times of their own
    int base = 0;
};
