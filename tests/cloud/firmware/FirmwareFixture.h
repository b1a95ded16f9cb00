// One mock cloud service for the whole test process with a catalogue of images, the development
// environment pointed at it before anything reads the table (beta at its sign-in listener, so a
// test sees which environment is stored); a bearer token from the sign-in client; and each
// catalogue call's completion waited for.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cloud/firmware/FirmwareAPIClient.h"
#include "sim/cloud/CloudMock.h"

class FirmwareFixture : public ::testing::Test {
public:
    static sim::cloud::CloudMock& mock();

    // Calls `start` with a completion and waits (30 s at most) for its one call.
    template <class... Args, class Start>
    static std::tuple<std::decay_t<Args>...> wait(Start&& start)
    {
        struct Pending {
            std::mutex m;
            std::condition_variable cv;
            int calls = 0;
            std::optional<std::tuple<std::decay_t<Args>...>> outputs;
        };
        auto p = std::make_shared<Pending>();
        start(std::function<void(Args...)>([p](Args... args) {
            std::lock_guard lock(p->m);
            ++p->calls;
            p->outputs.emplace(std::move(args)...);
            p->cv.notify_all();
        }));
        std::unique_lock lock(p->m);
        const bool called = p->cv.wait_for(lock, std::chrono::seconds(30), [&] { return p->calls > 0; });
        EXPECT_TRUE(called) << "no completion within 30 s";
        EXPECT_EQ(p->calls, 1);
        return called ? *p->outputs : std::tuple<std::decay_t<Args>...>{};
    }


protected:
    void SetUp() override;
    void TearDown() override;

    // The client the update checker makes: feature level 2, host 14.5 on a MacBookPro18,3.
    static quiven::FirmwareAPIClient client();
    // Bob's access token, from the sign-in client.
    static const std::string& token();
    static void inject(const nlohmann::json& spec);
    // The API listener's entries since the test began (or since the last look).
    std::vector<nlohmann::json> logged();

private:
    uint64_t since_ = 0;
};
