// libdrel.so as its callers see it.
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuseVolume.h"
#include "IdentifyHandler.h"
#include "libdrel/drel.h"

namespace {

// Compares the whole set of dynamic symbols, so a helper that leaks out of the library fails the
// test just as a missing function does.
TEST(SharedLibrary, ExportsExactlyItsSixNames)
{
    FILE* pipe = ::popen("nm -D --defined-only " LIBDREL_PATH, "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        // A defined symbol is printed as address, type and name. A line without all three fields
        // is passed over.
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    // The exit status of nm is checked too, so a library that cannot be read is reported as such
    // and not as an empty set of names.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"drel_init", "drel_cmd_exec", "drel_fini", "nvme_status_strerror",
                                            "libdrelVersionString", "libdrelVersionNumber"}));
}

TEST(SharedLibrary, VersionData)
{
    EXPECT_STREQ(reinterpret_cast<const char*>(libdrelVersionString), "@(#)PROGRAM:libdrel  PROJECT:libdrel-1\n");
    EXPECT_EQ(libdrelVersionNumber, 1.0);
    EXPECT_STREQ(nvme_status_strerror(7, 0x0a), "unknown");
}

TEST(SharedLibrary, IdentifyControllerThroughAMountedVolume)
{
    FuseVolume volume;
    MOUNT_OR_SKIP(volume, identifyHandler);
    drel_handle handle{};
    ASSERT_EQ(drel_init(volume.mountPoint().c_str(), &handle), 0);

    drel_sqe cmd = identifyController();
    // The buffer is filled with 0xee beforehand, so a zero in the first byte shows that the call
    // wrote there.
    std::vector<uint8_t> data(4096, 0xee);
    ASSERT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, data.data(), data.size()), 0);
    EXPECT_EQ(std::memcmp(data.data() + 112, kDeviceGuid.data(), kDeviceGuid.size()), 0);
    EXPECT_EQ(data[0], 0);  // the whole buffer comes from the device
    // The first id after the 0 to 3 that drel_init used.
    EXPECT_EQ(cmd.cid, 4);

    EXPECT_EQ(drel_fini(&handle), 0);
}

}  // namespace
