// The HTTP roads of the cloud client against one mock cloud service of the run, over TLS: its
// authority is the environment table's "caFile" (and the crash reporter's), every environment
// points at it, and its request log is kept as sent. The API and sign-in listeners are two
// origins (their ports differ), so a redirect from one to the other leaves the origin.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cloud/core/CloudAPIError.h"
#include "sim/cloud/CloudMock.h"
#include "support/AwaitTask.h"

namespace roads {

// A refresh token the sign-in client accepts as a token (unsigned, header and subject only), so
// that it goes on to the wire.
inline constexpr const char* kRefreshToken = "eyJ0eXAiOiJKV1QiLCJhbGciOiJub25lIn0.eyJzdWIiOiJyb2FkcyJ9.";

// An outcome as text: an error's code and text, whatever carries it.
inline std::string describe(const quiven::CloudAPIError& e)
{
    return std::string(e.code()) + (e.text().empty() ? "" : " " + e.text());
}

template <class... T>
std::string describe(const std::variant<T...>& failure)
{
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, quiven::CloudAPIError>)
                return describe(e);
            else if constexpr (requires { e.code(); })
                return std::string(e.code());
            else
                return "other";
        },
        failure);
}

// Waits up to a minute for a completion-style call's one answer, given as text.
inline std::string answer(const std::function<void(std::function<void(std::string)>)>& call)
{
    auto done = std::make_shared<std::promise<std::string>>();
    auto said = std::make_shared<std::once_flag>();
    call([done, said](std::string text) { std::call_once(*said, [&] { done->set_value(std::move(text)); }); });
    auto future = done->get_future();
    return future.wait_for(std::chrono::minutes(1)) == std::future_status::ready ? future.get() : "no answer";
}

}  // namespace roads

class Roads : public ::testing::Test {
public:
    static sim::cloud::CloudMock* mock;
    static std::string caFile;

protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a switch; fails the test when the mock refuses it.
    static void inject(nlohmann::json injection);
    // Which certificate new connections are shown ("good", "other-ca", "expired", "wrong-host").
    static void present(const std::string& certificate);
    // The requests logged since the last look (or the test's start), of one listener or both.
    std::vector<nlohmann::json> logged(const std::string& listener = "");

    // Runs the task on the Qt event loop until it ends.
    template <class T>
    static T await(QCoro::Task<T>&& task)
    {
        return quiven::test::awaitTask(std::move(task));
    }

private:
    uint64_t since_ = 0;
};
