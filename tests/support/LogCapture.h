// Captures what the driver library logs, with the shared log store turned off.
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

    platform::oslog::ScopedCapture capture;
};
