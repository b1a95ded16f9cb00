// The command road against the in-process stand-in: the desktop model alone, its client
// attached, and what the caller of a command hears: its result and error, whether on the driver
// client's queue, and how often. A test can also play the library's part and call a completion
// function itself, from a queue of its own, with the context value the front half would have
// handed over.
#pragma once

#include "device/DeviceFixture.h"
#include "device/Retained.h"
#include "driver/DriverInterface.h"

#include <atomic>
#include <future>
#include <optional>

// What the caller's completion was given, the first time it ran.
template <class Result>
struct Heard {
    Result result{};
    std::optional<quiven::LocalizedError> error;
    bool onQueue = false;
};

// One command's caller: a completion that keeps what it is given, and a wait for it.
template <class Result>
class Caller {
public:
    explicit Caller(const platform::dispatch::Queue& queue) : queue_(queue) {}

    // The completion to hand to the command; it may be copied.
    template <class... Args>
    auto completion()
    {
        return [state = state_, queue = queue_](Args... args) {
            auto values = std::forward_as_tuple(args...);
            if (++state->calls != 1)
                return;
            Heard<Result> heard;
            if constexpr (sizeof...(Args) == 2)
                heard.result = std::get<0>(values);
            heard.error = std::get<sizeof...(Args) - 1>(values);
            heard.onQueue = queue.isCurrent();
            state->heard.set_value(std::move(heard));
        };
    }
    // Waits for the completion (ten seconds at most), then for the driver client's queue, so
    // that a second call would have shown.
    Heard<Result> wait()
    {
        auto future = state_->heard.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        queue_.sync([] {});
        EXPECT_EQ(state_->calls, 1);
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? future.get() : Heard<Result>{};
    }
    int calls() const { return state_->calls; }

private:
    struct State {
        std::promise<Heard<Result>> heard;
        std::atomic<int> calls{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    platform::dispatch::Queue queue_;
};

class RoadFixture : public DeviceFixture {
protected:
    void startRoad(const std::function<void(nlohmann::json&)>& edit = {})
    {
        start(scenario([&](nlohmann::json& s) {
            s["devices"].erase(1);
            if (edit)
                edit(s);
        }));
        client = attach(kDorvex);
    }

    template <class Result>
    Caller<Result> caller() const
    {
        return Caller<Result>(driver->notificationQueue());
    }
    // The library's part: the completion function called from a queue of its own.
    template <class Context>
    void complete(std::shared_ptr<Context> context, driver_cb done, uint32_t cdw0, uint16_t status)
    {
        void* value = quiven::passRetained(std::move(context));
        library.async([=] { done(value, cdw0, status); });
    }
    // Runs a command that reports only an error, on the queue, and waits for its completion.
    std::optional<quiven::LocalizedError> run(
        const std::function<void(quiven::DeviceClient&, quiven::ErrorCompletion)>& command)
    {
        auto heard = caller<bool>();
        driver->onQueue([&] { command(*client, heard.completion<std::optional<quiven::LocalizedError>>()); });
        return heard.wait().error;
    }
    // The device's requests since the log was cleared, log-page reads left out.
    std::vector<sim::RequestRecord> commands()
    {
        std::vector<sim::RequestRecord> out;
        for (auto& r : harness->requests().all())
            if (!(r.selector == 4 && r.opcode == 0x02))
                out.push_back(r);
        return out;
    }
    // The GUID of a container of the device.
    std::string containerGUID() const
    {
        return driver->onQueue([&] { return client->storageDevices().begin()->first; });
    }

    Client client;
    platform::dispatch::Queue library{"test.library"};
};

// A status word from its status code type and status code.
constexpr uint16_t nvmeStatus(unsigned sct, unsigned sc) { return static_cast<uint16_t>(sct << 9 | sc << 1); }

// The command road on either model: the test's parameter names the device, the whole shipped
// scenario (changed by the edit) runs, and injections go to that device.
class ModelRoadFixture : public RoadFixture, public ::testing::WithParamInterface<const char*> {
public:
    static constexpr const char* kModels[] = {kDorvex, kTessuk};

protected:
    void startModel(const std::function<void(nlohmann::json&)>& edit = {})
    {
        start(scenario(edit));
        client = attach(GetParam());
    }
    bool portable() const { return std::string(GetParam()) == kTessuk; }
    void inject(nlohmann::json request)
    {
        request["op"] = "inject";
        request["device"] = GetParam();
        ASSERT_EQ(harness->control(request).value("result", -1), 0) << request.dump();
    }
    // Every connection of every device out of the running state.
    static void noRunningPort(nlohmann::json& s)
    {
        for (auto& d : s["devices"])
            for (auto& c : d["connections"])
                c["state"] = "PS_LINK";
    }
};
