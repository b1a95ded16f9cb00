// Driver clients whose devices' records come from real refresh passes against the stand-in,
// with what the stand-in was asked for: the log pages each device was read, in the order their
// first pieces arrived.
#pragma once

#include "DriverClientFixture.h"

#include "deviceapi/DriverError.h"
#include "support/WaitUntil.h"

#include <future>
#include <thread>

class PassFixture : public DriverClientFixture {
protected:
    using Error = std::optional<quiven::LocalizedError>;

    // Calls the public refresh and waits for its completion (ten seconds at most).
    Error refreshAndWait(const std::optional<std::string>& fguid, bool fast = false, bool rescan = false)
    {
        auto done = std::make_shared<std::promise<Error>>();
        client->refresh(fguid, fast, rescan, [done](Error error) { done->set_value(std::move(error)); });
        auto future = done->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? future.get() : Error();
    }

    // The pages the device was asked for, each once, in the order of their first pieces.
    std::vector<int> pagesRead(const std::string& fguid)
    {
        std::vector<int> lids;
        for (const auto& r : harness->requests().all()) {
            if (r.fguid != fguid || r.opcode != 0x02)
                continue;
            int lid = static_cast<int>(r.cdw[0] & 0xFF);
            if (std::find(lids.begin(), lids.end(), lid) == lids.end())
                lids.push_back(lid);
        }
        return lids;
    }

    // Waits for a condition that something else makes true (ten seconds at most).
    static bool eventually(const std::function<bool()>& condition)
    {
        return quiven::test::waitUntil(condition, std::chrono::seconds(10), std::chrono::milliseconds(1));
    }

    static bool isPassFailure(const Error& error)
    {
        return error && error->is(quiven::DriverError::connectionError(7, 5));
    }

    nlohmann::json inject(const std::string& type, const std::string& fguid, int lid)
    {
        return harness->control({{"op", "inject"}, {"type", type}, {"device", fguid}, {"opcode", 2}, {"lid", lid}});
    }
};
