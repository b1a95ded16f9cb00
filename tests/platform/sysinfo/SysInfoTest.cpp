/*
 * Reads named system values through both sysctlbyname and its wrapper sysctlByName, first with the
 * simulation harness running and then with a transport factory that yields nothing.
 */
#include "platform/sysinfo/SysInfo.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace platform::sysinfo;
namespace iok = platform::iokit;

TEST(SysInfo, DriverValuesComeFromTheStandInDriver)
{
    auto harness = sim::Harness::start();
    EXPECT_EQ(sysctlByName("quiven.kext.hostid"), iok::defaultHostId());
    EXPECT_EQ(sysctlByName("quiven.kext.version"), "1.4.0");
    size_t size = 0;
    ASSERT_EQ(sysctlbyname("quiven.kext.version", nullptr, &size, nullptr, 0), 0);
    // Five characters of "1.4.0" and the terminating NUL make six.
    EXPECT_EQ(size, 6u);
    char small[3];
    // The size goes in as the buffer's capacity: three bytes cannot hold six, hence ENOMEM.
    size = sizeof(small);
    EXPECT_EQ(sysctlbyname("quiven.kext.version", small, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
}

TEST(SysInfo, WithoutTheDriverTheDriverValuesAreAbsentAndHostValuesRemain)
{
    iok::IOResetDefaultConnection();
    // A null transport stands for a driver that is not there, which callers see as ENOENT.
    iok::setInProcessFactory([] { return std::unique_ptr<iok::Transport>(); });
    iok::setTransportKind(iok::TransportKind::InProcess);
    EXPECT_FALSE(sysctlByName("quiven.kext.hostid"));
    EXPECT_FALSE(sysctlByName("quiven.kext.version"));
    size_t size = 0;
    EXPECT_EQ(sysctlbyname("quiven.kext.hostid", nullptr, &size, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(sysctlByName("kern.hostname"));
    EXPECT_TRUE(sysctlByName("kern.osversion"));
    EXPECT_FALSE(sysctlByName("no.such.value"));
}
