// Golden files: a test compares what it made with the file of that name in the folder that ctest
// names in QUIVEN_GOLDEN_DIR; with QUIVEN_UPDATE_GOLDEN=1 it rewrites the file instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestEnv.h"

namespace quiven::test {

inline std::string goldenPath(const std::string& name)
{
    return std::string(requiredEnv("QUIVEN_GOLDEN_DIR")) + "/" + name;
}

inline void expectGolden(const std::string& name, const std::string& bytes)
{
    if (const char* u = std::getenv("QUIVEN_UPDATE_GOLDEN"); u && *u == '1') {
        std::ofstream(goldenPath(name), std::ios::binary) << bytes;
        return;
    }
    std::ifstream in(goldenPath(name), std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden file " << name;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(bytes, want.str()) << "golden file " << name;
}

}  // namespace quiven::test
