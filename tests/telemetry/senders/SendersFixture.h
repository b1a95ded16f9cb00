// The telemetry senders against the in-process stand-in and the mock cloud (through the device
// identities' fixture), with a fake agent proxy that keeps what it is handed, completions that
// count their calls, and the mock's requests and log lines to look at.
#pragma once

#include "DeviceIdentityFixture.h"

#include "deviceapi/LocalizedError.h"
#include "support/ProcessEventsUntil.h"
#include "telemetryevents/VorcastTaskInterface.h"
#include "telemetry/senders/Vorcast.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <chrono>
#include <functional>
#include <string_view>

// The agent's queue as a sender sees it: it keeps each event and counts the process requests.
class FakeAgent : public quiven::VorcastTaskInterface {
public:
    void submitEvent(std::string_view encodedEvent, ErrorHandler) override
    {
        std::lock_guard lock(mutex_);
        events_.push_back(nlohmann::json::parse(encodedEvent));
    }
    void processEventsNow() override { ++processed; }
    std::vector<nlohmann::json> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::atomic<int> processed{0};

private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> events_;
};

// A completion that remembers its calls.
class Outcome {
public:
    quiven::ErrorCompletion completion()
    {
        return [state = state_](std::optional<quiven::LocalizedError> error) {
            std::lock_guard lock(state->mutex);
            ++state->calls;
            state->error = std::move(error);
        };
    }
    // Whether the first call came (serving the main queue meanwhile).
    bool wait() const
    {
        return quiven::test::processEventsUntil([this] { return calls() > 0; }, std::chrono::seconds(30));
    }
    int calls() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    std::optional<quiven::LocalizedError> error() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->error;
    }

private:
    struct State {
        std::mutex mutex;
        int calls = 0;
        std::optional<quiven::LocalizedError> error;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class SendersFixture : public DeviceIdentityFixture {
protected:
    void TearDown() override
    {
        quiven::Vorcast::setDeviceTokenSource({});
        DeviceIdentityFixture::TearDown();
    }

    // The mock's event submissions of the device since the test began.
    std::vector<nlohmann::json> submissions(const std::string& fguid) const
    {
        std::vector<nlohmann::json> out;
        for (const auto& r : requests("/devices/v2/device/" + fguid + "/events"))
            if (r.value("method", "") == "POST" && r.value("target", "") == "/devices/v2/device/" + fguid + "/events")
                out.push_back(r);
        return out;
    }
    // Every event of those submissions, in order.
    std::vector<nlohmann::json> submittedEvents(const std::string& fguid) const
    {
        std::vector<nlohmann::json> out;
        for (const auto& r : submissions(fguid)) {
            const auto body = nlohmann::json::parse(r.value("body", ""), nullptr, false);
            if (body.is_object())
                for (const auto& e : body.value("events", nlohmann::json::array()))
                    out.push_back(e);
        }
        return out;
    }
    // The exact log lines.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& r : log.records())
            out.push_back(r.message);
        return out;
    }
    bool loggedLine(const std::string& line) const
    {
        for (const auto& l : lines())
            if (l == line)
                return true;
        return false;
    }
};
