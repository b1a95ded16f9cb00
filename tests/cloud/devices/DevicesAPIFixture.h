// One mock cloud service for the whole test process (organisation Acme, bob who consented to
// device telemetry, two registered devices, upload parts of 5 bytes), the development
// environment pointed at its API listener and beta at its sign-in listener, so a test sees which
// environment a client read; bob's token; each request's completion waited for; the mock's log,
// switches and the cloud log's lines at hand.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/oslog/OSLog.h"
#include "sim/cloud/CloudMock.h"
#include "cloud/devices/DevicesAPIClient.h"

inline constexpr const char* kDevice = "d0000000-0000-4000-8000-0000000000d1";
inline constexpr const char* kOtherDevice = "d0000000-0000-4000-8000-0000000000d2";

// What one request's completion was given, and where it ran.
template <class... Outputs>
struct Completed {
    std::tuple<Outputs...> outputs;
    int calls = 0;
    bool onCallerThread = false;
};

class DevicesAPIFixture : public ::testing::Test {
public:
    static sim::cloud::CloudMock& mock();
    // Bob's access token, from the mock's sign-in.
    static const std::string& mockToken() { return token(); }

    // Calls `start` with a completion and waits (30 s at most) for its one call.
    template <class... Outputs, class Start>
    static Completed<Outputs...> wait(Start&& start)
    {
        struct Pending {
            std::mutex m;
            std::condition_variable cv;
            Completed<Outputs...> seen;
            std::thread::id caller = std::this_thread::get_id();
        };
        auto p = std::make_shared<Pending>();
        start(std::function<void(Outputs...)>([p](Outputs... args) {
            std::lock_guard lock(p->m);
            if (++p->seen.calls == 1) {
                p->seen.outputs = std::tuple<Outputs...>(std::move(args)...);
                p->seen.onCallerThread = std::this_thread::get_id() == p->caller;
            }
            p->cv.notify_all();
        }));
        std::unique_lock lock(p->m);
        const bool called = p->cv.wait_for(lock, std::chrono::seconds(30), [&] { return p->seen.calls > 0; });
        EXPECT_TRUE(called) << "no completion within 30 s";
        return p->seen;
    }

protected:
    void SetUp() override;
    void TearDown() override;

    static quiven::DevicesAPIClient client();
    // Bob's access token, from the mock's sign-in.
    static const std::string& token();
    static nlohmann::json control(nlohmann::json request);
    static void inject(nlohmann::json spec);
    // The request log's entries of the listener ("api", "storage") since the test began.
    std::vector<nlohmann::json> logged(const std::string& listener);
    // The cloud log's messages since the test began, in order.
    std::vector<std::string> cloudLines() const;

    std::unique_ptr<platform::oslog::ScopedCapture> capture_;

private:
    uint64_t since_ = 0;
};
