// Golden files: a test compares what it made with the file of that name in the folder that ctest
// names in QUIVEN_GOLDEN_DIR; with QUIVEN_UPDATE_GOLDEN=1 (or QUIVEN_UPDATE_GOLDENS=1) it rewrites
// the file instead. On a mismatch the bytes made are saved beside the golden file, with ".actual"
// before its extension ("hello.pgm": "hello.actual.pgm"), to be looked at or compared.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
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

inline bool updatingGoldens()
{
    for (const char* var : {"QUIVEN_UPDATE_GOLDEN", "QUIVEN_UPDATE_GOLDENS"})
        if (const char* u = std::getenv(var); u && *u == '1')
            return true;
    return false;
}

inline std::string actualPath(const std::string& name)
{
    std::string path = goldenPath(name);
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".actual";
    return path.substr(0, dot) + ".actual" + path.substr(dot);
}

inline void expectGolden(const std::string& name, const std::string& bytes)
{
    if (updatingGoldens()) {
        std::ofstream(goldenPath(name), std::ios::binary) << bytes;
        std::remove(actualPath(name).c_str());
        return;
    }
    std::ifstream in(goldenPath(name), std::ios::binary);
    if (!in.good())
        std::ofstream(actualPath(name), std::ios::binary) << bytes;
    ASSERT_TRUE(in.good()) << "missing golden file " << name << "; what was made is in " << actualPath(name);
    std::stringstream want;
    want << in.rdbuf();
    if (bytes == want.str()) {
        std::remove(actualPath(name).c_str());
        return;
    }
    std::ofstream(actualPath(name), std::ios::binary) << bytes;
    // Text is shown with its difference; binary pictures only by the file saved.
    if (bytes.find('\0') == std::string::npos && want.str().find('\0') == std::string::npos)
        EXPECT_EQ(bytes, want.str()) << "golden file " << name << "; what was made is in " << actualPath(name);
    else
        ADD_FAILURE() << "golden file " << name << " differs; what was made is in " << actualPath(name);
}

}  // namespace quiven::test
