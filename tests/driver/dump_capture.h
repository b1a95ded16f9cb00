// Helpers of the dumper tests: the text a dumper writes to a stream, standard output or standard
// error; buffers of exactly the given bytes on the heap (so AddressSanitizer sees any read past
// them); and golden files under tests/driver/golden (QUIVEN_UPDATE_GOLDEN=1 rewrites them).
#pragma once

#include <gtest/gtest.h>

#include "support/TestEnv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace dumptest {

inline std::string streamText(const std::function<void(FILE*)>& fn)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    fn(f);
    fclose(f);
    std::string s(data, size);
    free(data);
    return s;
}

struct Captured {
    std::string out;
    std::string err;
};

inline Captured captureStd(const std::function<void()>& fn)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    fflush(stdout);
    fflush(stderr);
    Captured c;
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// The first n bytes of data (zero-extended) in a heap block of exactly n bytes.
inline std::vector<uint8_t> exact(const void* data, size_t available, size_t n)
{
    std::vector<uint8_t> v(n);
    if (n)
        std::memcpy(v.data(), data, std::min(available, n));
    return v;
}

inline std::string goldenPath(const std::string& name)
{
    return std::string(quiven::test::requiredEnv("QUIVEN_GOLDEN_DIR")) + "/" + name;
}

inline void expectGolden(const std::string& name, const std::string& text)
{
    if (const char* u = getenv("QUIVEN_UPDATE_GOLDEN"); u && *u == '1') {
        std::ofstream(goldenPath(name), std::ios::binary) << text;
        return;
    }
    std::ifstream in(goldenPath(name), std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden file " << name;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str()) << "golden file " << name;
}

}  // namespace dumptest
