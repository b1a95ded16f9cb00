// The Label tab's model beside a real driver client over the in-process stand-in (the shipped
// scenario, edited per test), in the offscreen widgets application whose event loop is the main
// queue; alerts go to a presenter that records them, and the end-of-update timer is one the test
// fires itself. Every test ends only once the model's device work has ended.
#pragma once

#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "label/service/EPDLayoutService.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "sim/server/Harness.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/AwaitTask.h"
#include "support/ProcessEventsUntil.h"
#include "support/TemporaryDefaults.h"
#include "support/TestEnv.h"
#include "ui/kit/KitApplication.h"
#include "ui/label/core/EPDViewModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace labelui {

inline constexpr const char* kDorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";
inline constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";
inline constexpr uint8_t kResourceWrite = 0xF1, kResourceRead = 0xF2, kLabelCommand = 0xD0;

inline std::string resources() { return quiven::test::requiredEnv("QUIVEN_RESOURCES_DIR"); }

class LabelModelTest : public ::testing::Test {
protected:
    using json = nlohmann::json;
    using Model = quiven::EPDViewModel;

    static void SetUpTestSuite()
    {
        quiven::test::useTemporaryDefaults("qv-ui-label");
        quiven::test::kitApplication();
        static auto presenter = std::make_shared<quiven::test::AnsweringAlertPresenter>();
        quiven::UserAlert::setPresenter(presenter);
        alerts() = presenter.get();
    }
    static quiven::test::AnsweringAlertPresenter*& alerts()
    {
        static quiven::test::AnsweringAlertPresenter* p = nullptr;
        return p;
    }

    void SetUp() override
    {
        alerts()->shown.clear();
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        savedBundle = platform::bundle::main();
    }
    void TearDown() override
    {
        if (harness)
            control({{"op", "release"}});
        if (model) {
            // No task of the model may outlive the client it holds.
            EXPECT_TRUE(quiet());
            model->removeDriverCallback();
        }
        drainMain();
        model.reset();
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        harness.reset();
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        platform::bundle::installMain(savedBundle);
        std::error_code ec;
        if (!scratch.empty())
            std::filesystem::remove_all(scratch, ec);
    }

    static json shippedScenario() { return sim::loadScenario(sim::scenarioPath()); }
    // The shipped scenario with the Tessuk's label replaced.
    static json scenarioWithLabel(const json& label)
    {
        json s = shippedScenario();
        for (json& d : s["devices"])
            if (d.value("platform", "") == "quiven-tessuk")
                d["label"] = label;
        return s;
    }

    // The stand-in, a driver client over it that has read every device's records, and a model
    // whose layout service has its fonts.
    void start(json scenario = shippedScenario())
    {
        sim::Harness::Options o;
        o.scenario = std::move(scenario);
        harness = sim::Harness::start(o);
        ASSERT_TRUE(harness);
        client = quiven::DriverClient::create("label", nullptr, false);
        auto done = std::make_shared<std::promise<void>>();
        client->refresh(std::nullopt, false, false, [done](std::optional<quiven::LocalizedError>) { done->set_value(); });
        auto passed = done->get_future();
        ASSERT_EQ(passed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        model = Model::create(client);
        model->setDelayedRunner([this](std::chrono::milliseconds delay, std::function<void()> block) {
            delays.push_back(delay);
            delayed.push_back(std::move(block));
        });
        drainMain();
        harness->requests().clear();
    }

    // The launch device is the Tessuk, and its layouts are shown.
    void startOnTessuk(json scenario = shippedScenario())
    {
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::string(kTessuk));
        start(std::move(scenario));
        if (HasFatalFailure())
            return;
        model->refreshDevices();
        ASSERT_TRUE(ready());
        harness->requests().clear();
    }

    bool ready()
    {
        return quiven::test::processEventsUntil(
                   [&] { return model->viewState() == Model::ViewState::ready && model->isIdle(); },
                   std::chrono::seconds(60));
    }
    // No device work of the model runs or waits, and the main queue has run what it held.
    bool quiet()
    {
        const bool idle = quiven::test::processEventsUntil([&] { return model->isIdle(); }, std::chrono::seconds(60));
        drainMain();
        return idle && model->isIdle();
    }
    static void drainMain()
    {
        auto done = std::make_shared<bool>(false);
        platform::dispatch::Queue::main().async([done] { *done = true; });
        EXPECT_TRUE(quiven::test::processEventsUntil([&] { return *done; }));
    }

    // Started as the screen starts them: not awaited; a task let go of runs on to its end.
    static void launch(QCoro::Task<void> task) { (void)task; }
    template <class T>
    static T await(QCoro::Task<T>&& task)
    {
        return quiven::test::awaitTask(std::move(task));
    }
    static void await(QCoro::Task<void>&& task)
    {
        auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        };
        (void)quiven::test::awaitTask(wrapped(std::move(task)));
    }

    // The requests of one opcode that the stand-in received, oldest first.
    std::vector<sim::RequestRecord> requests(uint8_t opcode) const
    {
        std::vector<sim::RequestRecord> out;
        for (const auto& r : harness->requests().all())
            if (r.opcode == opcode)
                out.push_back(r);
        return out;
    }
    // (type, gid) of the resource requests of one opcode.
    std::vector<std::pair<uint32_t, uint32_t>> resources(uint8_t opcode) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& r : requests(opcode))
            out.emplace_back(r.cdw[0], r.cdw[1]);
        return out;
    }
    json control(const json& request) { return harness->control(request); }
    // Sends the completion a "hold" kept back, once the stand-in holds it (it records a request
    // before it answers it).
    bool releaseHeld()
    {
        return quiven::test::processEventsUntil([&] { return control({{"op", "release"}}).value("released", 0) == 1; });
    }

    // A resource folder of the test's own: the shipped fonts and layouts, without the built-in
    // declarations.
    void useResourcesWithoutDeclarations()
    {
        namespace fs = std::filesystem;
        scratch = fs::temp_directory_path() / ("qv-ui-label-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "grid");
        for (const auto& entry : fs::directory_iterator(labelui::resources()))
            if (entry.path().extension() == ".epd")
                fs::create_symlink(entry.path(), scratch / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(fs::path(labelui::resources()) / "grid"))
            if (entry.is_directory())
                fs::create_directory_symlink(entry.path(), scratch / "grid" / entry.path().filename());
        platform::bundle::BundleInfo bundle = savedBundle;
        bundle.resourceDirectory = scratch.string();
        platform::bundle::installMain(bundle);
    }

    platform::bundle::BundleInfo savedBundle;
    std::filesystem::path scratch;
    std::unique_ptr<sim::Harness> harness;
    std::shared_ptr<quiven::DriverClient> client;
    std::shared_ptr<Model> model;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> delayed;
};

}  // namespace labelui
