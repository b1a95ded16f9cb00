// The user interface as the disconnect reaches it: each question is answered from the test's
// list (Cancel once the list is empty) and every call is recorded; each must come on the main
// thread. The password requests and fault reports of other operations are turned away.
#pragma once

#include "deviceapi/UserInterface.h"
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

class AnsweringUserInterface : public quiven::UserInterface {
public:
    using Response = quiven::ModalResponse;
    static constexpr Response kGoOn = Response::alertSecondButtonReturn;
    static constexpr Response kCancel = Response::alertFirstButtonReturn;

    struct Call {
        std::string what;  // "disconnect", "daisyChain", "finished"
        std::string fguid;
        bool named = false;  // whether records came to name the device
        std::optional<quiven::LocalizedError> error;
    };

    void passwordEntryNeeded(quiven::StoragePasswordState, const std::string&, const std::string&, bool,
                             PasswordCompletion completion) override
    {
        completion(Response::cancel, std::nullopt, false);
    }
    void faultsReported(const std::string&, const std::optional<quiven::FaultDictionary>&) override {}

    Response confirmDisconnect(const std::optional<quiven::LogHWConf>& hwconf,
                               const std::optional<quiven::LogFWInfo>& fwinfo, const std::string& fguid) override
    {
        return ask(disconnectAnswers, {"disconnect", fguid, hwconf || fwinfo, std::nullopt});
    }
    Response confirmDaisyChain(const std::optional<quiven::LogHWConf>& hwconf,
                               const std::optional<quiven::LogFWInfo>& fwinfo, const std::string& fguid) override
    {
        return ask(daisyChainAnswers, {"daisyChain", fguid, hwconf || fwinfo, std::nullopt});
    }
    void disconnectFinished(const std::optional<quiven::LogHWConf>& hwconf,
                            const std::optional<quiven::LogFWInfo>& fwinfo, const std::string& fguid,
                            const std::optional<quiven::LocalizedError>& error) override
    {
        EXPECT_TRUE(platform::dispatch::Queue::main().isCurrent());
        calls.push_back({"finished", fguid, hwconf || fwinfo, error});
    }

    size_t count(const std::string& what) const
    {
        size_t n = 0;
        for (const auto& c : calls)
            n += c.what == what;
        return n;
    }
    const Call* last(const std::string& what) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == what)
                return &*it;
        return nullptr;
    }

    // Touched on the main thread only.
    std::deque<Response> disconnectAnswers;
    std::deque<Response> daisyChainAnswers;
    std::vector<Call> calls;

private:
    Response ask(std::deque<Response>& answers, Call call)
    {
        EXPECT_TRUE(platform::dispatch::Queue::main().isCurrent());
        calls.push_back(std::move(call));
        if (answers.empty())
            return kCancel;
        Response r = answers.front();
        answers.pop_front();
        return r;
    }
};
