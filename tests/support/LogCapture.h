// Captures what the process logs (the C-style libraries' messages among it), with the shared log
// store turned off.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/oslog/OSLog.h"

class LogCapture : public ::testing::Test {
protected:
    void SetUp() override { platform::oslog::setStoreDirectory(""); }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& r : capture.records())
            out.push_back(r.message);
        return out;
    }
    // The lines logged since the last call.
    std::vector<std::string> take()
    {
        std::vector<std::string> all = lines();
        std::vector<std::string> fresh(all.begin() + long(taken), all.end());
        taken = all.size();
        return fresh;
    }

    platform::oslog::ScopedCapture capture;
    size_t taken = 0;
};
