// A layout service beside a real driver client over the in-process stand-in, on the main thread
// of a Qt core application: the scenario is the shipped one, edited per test; what the process
// logs is captured; the bundle can be pointed at a resource folder of the test's own.
#pragma once

#include "driverclient/DriverClient.h"
#include "label/service/EPDJSONFiles.h"
#include "label/service/EPDLayoutService.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"
#include "sim/server/Harness.h"
#include "support/AwaitTask.h"
#include "support/ProcessEventsUntil.h"
#include "support/TemporaryDefaults.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace labeltest {

inline constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";
inline constexpr const char* kDorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";
inline constexpr uint8_t kResourceRead = 0xF2, kLabelCommand = 0xD0;

inline std::string resources() { return quiven::test::requiredEnv("QUIVEN_RESOURCES_DIR"); }

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LayoutServiceTest : public ::testing::Test {
protected:
    using json = nlohmann::json;

    static void SetUpTestSuite() { quiven::test::useTemporaryDefaults("qv-label-service"); }

    void SetUp() override
    {
        platform::oslog::setStoreDirectory("");
        savedBundle = platform::bundle::main();
    }
    void TearDown() override
    {
        service.reset();
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        harness.reset();
        platform::bundle::installMain(savedBundle);
        std::error_code ec;
        if (!scratch.empty())
            std::filesystem::remove_all(scratch, ec);
    }

    // The shipped scenario with the Tessuk's label replaced (null: left as shipped).
    static json scenarioWithLabel(const json& label)
    {
        json s = sim::loadScenario(sim::scenarioPath());
        for (json& d : s["devices"])
            if (d.value("platform", "") == "quiven-tessuk" && !label.is_null())
                d["label"] = label;
        return s;
    }

    // The stand-in, a driver client over it and a service whose fonts have loaded.
    void start(json scenario = sim::loadScenario(sim::scenarioPath()))
    {
        sim::Harness::Options o;
        o.scenario = std::move(scenario);
        harness = sim::Harness::start(o);
        ASSERT_TRUE(harness);
        client = quiven::DriverClient::create("label", nullptr, false);
        // One pass reads the device records the properties come from.
        auto done = std::make_shared<std::promise<std::optional<quiven::LocalizedError>>>();
        client->refresh(std::nullopt, false, false, [done](std::optional<quiven::LocalizedError> e) { done->set_value(e); });
        auto passed = done->get_future();
        ASSERT_EQ(passed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ASSERT_FALSE(passed.get());
        service = makeService();
    }

    // A new service once the block that loads its fonts has run.
    std::shared_ptr<quiven::EPDLayoutService> makeService()
    {
        auto made = quiven::EPDLayoutService::create();
        drainMain();
        return made;
    }

    // Every block queued on the main queue so far has run.
    static void drainMain()
    {
        auto done = std::make_shared<bool>(false);
        platform::dispatch::Queue::main().async([done] { *done = true; });
        EXPECT_TRUE(quiven::test::processEventsUntil([&] { return *done; }));
    }

    quiven::EPDLayoutService::Layouts loadLayouts(const std::string& fguid = kTessuk)
    {
        return quiven::test::awaitTask(service->loadLayouts(fguid, client));
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& r : capture.records())
            out.push_back(r.message);
        return out;
    }
    // The captured lines of category "epd" at the type that contain the text.
    size_t count(const std::string& text, platform::oslog::Type type = platform::oslog::Type::Error) const
    {
        size_t n = 0;
        for (const auto& r : capture.records())
            if (r.type == type && r.message.find("[epd] ") != std::string::npos && r.message.find(text) != std::string::npos)
                ++n;
        return n;
    }

    // The resource reads the stand-in received, as (type, gid).
    std::vector<std::pair<uint32_t, uint32_t>> reads() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& r : harness->requests().all())
            if (r.opcode == kResourceRead)
                out.emplace_back(r.cdw[0], r.cdw[1]);
        return out;
    }

    // A resource folder of the test's own, installed as the bundle's.
    std::string useResources(const std::string& name)
    {
        if (scratch.empty()) {
            scratch = std::filesystem::temp_directory_path() /
                      ("qv-label-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::remove_all(scratch);
        }
        const std::string folder = (scratch / name).string();
        platform::bundle::BundleInfo bundle = savedBundle;
        bundle.resourceDirectory = folder;
        platform::bundle::installMain(bundle);
        return folder;
    }

    const quiven::EPDJSONValue* prop(const std::string& keyPath) const
    {
        return quiven::valueAtKeyPath(keyPath, service->propValues());
    }

    platform::oslog::ScopedCapture capture;
    platform::bundle::BundleInfo savedBundle;
    std::filesystem::path scratch;
    std::unique_ptr<sim::Harness> harness;
    std::shared_ptr<quiven::DriverClient> client;
    std::shared_ptr<quiven::EPDLayoutService> service;
};

}  // namespace labeltest
