// Helpers of the dumper tests: the text a dumper writes to a stream, standard output or standard
// error; buffers of exactly the given bytes on the heap (so AddressSanitizer sees any read past
// them); and golden files under tests/driver/golden (QUIVEN_UPDATE_GOLDEN=1 rewrites them).
#pragma once

#include <gtest/gtest.h>

#include "support/Golden.h"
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

using quiven::test::expectGolden;
using quiven::test::goldenPath;

}  // namespace dumptest
