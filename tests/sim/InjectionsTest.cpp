// Failures armed for the next call that is not an asynchronous command: a scalar or
// synchronous selector named by its number, the opening of a user client, a registry write.
// Each fails once, as a whole, and the same call then succeeds.
#include "driver/DriverInterface.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace iok = platform::iokit;
using nlohmann::json;

namespace {

constexpr const char* kInjectedDorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";
constexpr uint32_t kPing = 0x70696E67;  // "ping", a reset code that leaves the device running

struct Armed {
    const char* name;
    json injection;
    std::function<iok::kern_return_t(iok::io_service_t device, iok::io_connect_t connection)> call;
};
void PrintTo(const Armed& c, std::ostream* os) { *os << c.name; }

class Injections : public ::testing::TestWithParam<Armed> {};

TEST_P(Injections, FailTheNextCallOnce)
{
    auto harness = sim::Harness::start();
    iok::io_service_t device = iok::IOServiceGetMatchingService(iok::kIOMainPortDefault, iok::IOServiceMatching("quivenDevice"));
    ASSERT_EQ(iok::IORegistryEntryCreateCFProperty(device, "fguid"), json(kInjectedDorvex));
    iok::io_connect_t connection = 0;
    ASSERT_EQ(iok::IOServiceOpen(device, iok::mach_task_self(), 0, &connection), iok::kIOReturnSuccess);
    ASSERT_EQ(iok::IOConnectCallScalarMethod(connection, 0, nullptr, 0, nullptr, nullptr), iok::kIOReturnSuccess);

    // One that names no selector waits for an asynchronous command and is left alone.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kInjectedDorvex}});
    json armed = GetParam().injection;
    armed.update({{"op", "inject"}, {"type", "fail"}});
    ASSERT_EQ(harness->control(armed), json({{"result", 0}}));
    EXPECT_EQ(GetParam().call(device, connection), iok::kIOReturnError);
    EXPECT_EQ(GetParam().call(device, connection), iok::kIOReturnSuccess);
    EXPECT_EQ(harness->sim().state()["injections"].size(), 1u);

    iok::IOServiceClose(connection);
    iok::IOObjectRelease(device);
}

iok::kern_return_t scalar(iok::io_connect_t connection, uint32_t selector)
{
    return iok::IOConnectCallScalarMethod(connection, selector, nullptr, 0, nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Injections,
    ::testing::Values(
        Armed{"open", {{"open", true}},
              [](iok::io_service_t device, iok::io_connect_t) {
                  iok::io_connect_t second = 0;
                  auto r = iok::IOServiceOpen(device, iok::mach_task_self(), 0, &second);
                  if (second)
                      iok::IOServiceClose(second);
                  return r;
              }},
        Armed{"selector0", {{"selector", 0}}, [](iok::io_service_t, iok::io_connect_t c) { return scalar(c, 0); }},
        Armed{"selector1", {{"selector", 1}},
              [](iok::io_service_t, iok::io_connect_t c) {
                  auto r = scalar(c, 1);
                  scalar(c, 0);  // open again for the calls that follow
                  return r;
              }},
        Armed{"selector3", {{"selector", 3}, {"device", kInjectedDorvex}},
              [](iok::io_service_t, iok::io_connect_t c) {
                  std::vector<uint8_t> registers(4096);
                  return driver_cmd_read_register({3, c}, 1, registers.data());
              }},
        Armed{"selector8", {{"selector", 8}},
              [](iok::io_service_t, iok::io_connect_t c) { return driver_cmd_sync_request(c, 1, kPing); }},
        Armed{"property", {{"property", "device-disconnect"}},
              [](iok::io_service_t device, iok::io_connect_t) {
                  return iok::IORegistryEntrySetCFProperty(device, "device-disconnect", false);
              }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
