// The storage-driver checks against the stand-in driver, the restart request, container layouts
// and ${name} templates.
#include "SimFixture.h"

#include "foundation/driverchecks/ContainerFormat.h"
#include "foundation/driverchecks/DriverChecks.h"
#include "foundation/driverchecks/RestartComputer.h"
#include "foundation/driverchecks/TemplateExpansion.h"
#include "platform/oslog/OSLog.h"
#include "security/Rfc3339.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quiven;
using Json = nlohmann::json;

namespace {

// The default scenario with the first connection of the given device bound to the given driver.
Json withDriver(size_t device, const std::string& driver, const std::string& pciVendor = "")
{
    Json s = simfixture::defaultScenario();
    s["devices"][device]["connections"][0]["driver"] = driver;
    // With no vendor given, the device keeps the one from the default scenario.
    if (!pciVendor.empty())
        s["devices"][device]["pciVendor"] = pciVendor;
    return s;
}

}  // namespace

// The two answers are independent. The second is true when a device with the maker's PCI vendor is
// bound to the platform's driver, whether or not the maker's own driver is loaded; a 144d
// controller there does not count.
TEST(DriverChecks, TellRunningWrongAndNoDriverApart)
{
    Json unloaded = simfixture::defaultScenario();
    unloaded["kext"] = {{"loaded", false}};
    struct Case {
        const char* what;
        std::optional<Json> scenario;  // none: no stand-in driver at all
        bool loaded;
        bool platformNvme;
    } cases[] = {
        {"running driver", simfixture::defaultScenario(), true, false},
        {"one device under the platform's driver", withDriver(1, "nvme"), true, true},
        {"another vendor's controller under the platform's driver", withDriver(1, "nvme", "144d"), true, false},
        {"driver not loaded, devices under the platform's driver", unloaded, false, true},
        {"no stand-in driver", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that it lives through both checks and is destroyed before
        // the next scenario starts.
        std::unique_ptr<sim::Harness> h;
        if (c.scenario)
            h = simfixture::start(*c.scenario);
        else
            simfixture::noDriver();
        EXPECT_EQ(isDriverLoaded(), c.loaded);
        EXPECT_EQ(isAppleNVMeDriverActive(), c.platformNvme);
    }
}

// Device 0 gets vendor 144d and device 1 keeps the maker's, both under the platform's driver. The
// call without an argument finds device 1, "144d" finds device 0, and "10de" matches neither.
TEST(DriverChecks, OnlyTheMakersVendorPrefixCounts)
{
    Json s = withDriver(0, "nvme", "144d");
    s["devices"][1]["connections"][0]["driver"] = "nvme";
    auto h = simfixture::start(s);
    EXPECT_TRUE(isAppleNVMeDriverActive());
    EXPECT_TRUE(isAppleNVMeDriverActive("144d"));
    EXPECT_FALSE(isAppleNVMeDriverActive("10de"));
}

TEST(RestartComputer, GoesThroughTheInstalledAction)
{
    int calls = 0;
    // The call returns the action installed before, which is kept to be put back at the end.
    auto old = setRestartAction([&]() -> std::expected<void, RestartError> {
        ++calls;
        return std::unexpected(RestartError{"AESendMessage", -609});
    });
    auto r = restartComputer();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (RestartError{"AESendMessage", -609}));
    EXPECT_EQ(calls, 1);
    setRestartAction([&]() -> std::expected<void, RestartError> {
        ++calls;
        return {};
    });
    EXPECT_TRUE(restartComputer());
    EXPECT_EQ(calls, 2);
    // The installed action refers to the local variable calls, so it must not stay installed after
    // this test returns.
    setRestartAction(old);
}

TEST(RestartComputer, StandardActionOnlyLogsOutsideAUserSession)
{
    // Even if this process ever looked like an application in a session, the tool is harmless.
    ::setenv("QUIVEN_RESTART_TOOL", "true", 1);
    // Null selects the standard action.
    setRestartAction(nullptr);
    // The capture has to exist before the request, or the line logged by it would be missed.
    platform::oslog::ScopedCapture capture;
    // The call reports success although the request was only logged, so the log line is what tells
    // the two apart.
    EXPECT_TRUE(restartComputer());
    bool logged = false;
    for (const auto& r : capture.records())
        logged |= r.message.find("restart request not sent") != std::string::npos;
    EXPECT_TRUE(logged);
}

// The raw values have a gap: 0 and 2 are formats, while 1 and the other values tried give none.
TEST(ContainerFormat, RawValuesAndNames)
{
    EXPECT_EQ(containerFormatFromRawValue(0), ContainerFormat::raid6);
    EXPECT_EQ(containerFormatFromRawValue(2), ContainerFormat::raid0);
    for (int raw : {1, 3, 4, 255})
        EXPECT_FALSE(containerFormatFromRawValue(static_cast<uint8_t>(raw))) << raw;
    EXPECT_EQ(rawValue(ContainerFormat::raid0), 2);
    EXPECT_EQ(displayName(ContainerFormat::raid6), "RAID-6");
    EXPECT_EQ(displayName(ContainerFormat::raid0), "RAID-0");
}

namespace {
struct Event {
    std::string event;
    Date ts;
    json::Value data;
};
}  // namespace

// expandTemplate works on the encoded document, so the keys written here are the names a template
// can use. The specialisation must come before the first call with an Event.
template <>
struct quiven::json::Coder<Event> {
    static Value encode(const Event& e)
    {
        return {{"event", e.event}, {"ts", encodeRfc3339(e.ts)}, {"data", e.data}};
    }
};

// A dotted placeholder steps into nested objects, so data.port finds 2. One missing key or an
// unclosed brace empties the whole result, including the parts that could have been filled in.
TEST(ExpandTemplate, Cases)
{
    // The time has six decimals and the expected text has three, so .123456 must come out as .123.
    Event e{"host.port_init", *fromRfc3339("2024-03-01T12:00:00.123456Z"), {{"port", 2}, {"name", "A"}}};
    struct Case {
        const char* templ;
        const char* expected;
    } cases[] = {
        {"no placeholders here", "no placeholders here"},
        {"", ""},
        {"event ${event}", "event host.port_init"},
        {"at ${ts}", "at 2024-03-01T12:00:00.123Z"},
        {"port ${data.port} of ${data.name}", "port 2 of A"},
        {"${missing} and ${event}", ""},
        {"open ${event", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandTemplate(c.templ, e), c.expected) << c.templ;
}

TEST(ExpandTemplate, DocumentThatDoesNotEncodeGivesEmptyText)
{
    // The byte 0xff is not valid UTF-8, so the document cannot be written as JSON.
    EXPECT_EQ(expandTemplate("x ${a}", json::Value{{"a", std::string("\xff")}}), "");
    EXPECT_EQ(expandTemplate("plain", json::Value::object()), "plain");
}
