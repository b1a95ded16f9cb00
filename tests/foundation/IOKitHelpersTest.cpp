// IOKit notifications, registry searches, the daisy-chain rule and the host's platform expert,
// on the stand-in driver.
#include "SimFixture.h"

#include "foundation/iokit/IOKitHelpers.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

using namespace quiven;
namespace iok = platform::iokit;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// What the callbacks report to the test. The fields are guarded by m, because later notifications
// arrive through a dispatch queue while the test waits on cv.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    int published = 0;
    int terminated = 0;
    bool terminatedArmed = false;
};

// The iterator must be read to its end: IOKit delivers the next notification only after that. The
// objects it returns belong to the caller and are released here.
void onPublished(void* refcon, iok::io_iterator_t it)
{
    auto* s = static_cast<Seen*>(refcon);
    while (iok::io_object_t o = iok::IOIteratorNext(it)) {
        iok::IOObjectRelease(o);
        std::lock_guard l(s->m);
        ++s->published;
    }
    s->cv.notify_all();
}

// Counts the services first and adds them under one lock. terminatedArmed is set even when the
// iterator is empty, so the test can see that the first, arming call took place.
void onTerminated(void* refcon, iok::io_iterator_t it)
{
    auto* s = static_cast<Seen*>(refcon);
    int n = 0;
    while (iok::io_object_t o = iok::IOIteratorNext(it)) {
        iok::IOObjectRelease(o);
        ++n;
    }
    std::lock_guard l(s->m);
    s->terminated += n;
    s->terminatedArmed = true;
    s->cv.notify_all();
}

// A DMI identity value of this machine, "" when there is none or it cannot be read.
std::string dmi(const std::string& name)
{
    std::ifstream f("/sys/class/dmi/id/" + name);
    std::string s;
    std::getline(f, s);
    // For a text of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an
    // empty string.
    return s.substr(0, s.find_last_not_of(" \t\r\n") + 1);
}

}  // namespace

TEST(IOServiceNotifications, ArmReportsExistingServicesAndLaterOnes)
{
    auto h = simfixture::start();
    // The callbacks hold a pointer to this object. It is declared before the queue and so is
    // destroyed after it.
    Seen seen;
    platform::dispatch::Queue queue("test.notifications");
    auto port = iok::IONotificationPortCreate(iok::kIOMainPortDefault);
    iok::IONotificationPortSetDispatchQueue(port, queue);
    iok::io_iterator_t pub = 0, term = 0;
    addIOServiceNotifications("quivenPort", port, onPublished, &pub, onTerminated, &term, &seen);
    {
        // Armed synchronously, before the call returns.
        std::lock_guard l(seen.m);
        // The default scenario has two ports, and both exist before the notifications are
        // installed.
        EXPECT_EQ(seen.published, 2);
        EXPECT_TRUE(seen.terminatedArmed);
        EXPECT_EQ(seen.terminated, 0);
    }
    h->control({{"op", "unplug"}, {"device", h->deviceGuid("quiven-tessuk")}});
    {
        std::unique_lock l(seen.m);
        EXPECT_TRUE(seen.cv.wait_for(l, 10s, [&] { return seen.terminated == 1; }));
    }
    h->control({{"op", "plug"}, {"device", h->deviceGuid("quiven-tessuk")}});
    {
        std::unique_lock l(seen.m);
        // The count runs on from the start: two ports at first, plus the one that came back.
        EXPECT_TRUE(seen.cv.wait_for(l, 10s, [&] { return seen.published == 3; }));
    }
    // Takes what may be left in the iterators before they are released; the notification port goes
    // last.
    drainIterator(pub);
    drainIterator(term);
    iok::IOObjectRelease(pub);
    iok::IOObjectRelease(term);
    iok::IONotificationPortDestroy(port);
}

// A port of the default connection waits for the driver, so only a port that could not be made
// fails the installation.
TEST(IOServiceNotifications, FailedInstallLogsAndCallsNothing)
{
    Seen seen;
    iok::IONotificationPortRef port = nullptr;
    iok::io_iterator_t pub = 0, term = 0;
    platform::oslog::ScopedCapture capture;
    addIOServiceNotifications("quivenPort", port, onPublished, &pub, onTerminated, &term, &seen);
    EXPECT_EQ(seen.published + seen.terminated, 0);
    // Even an empty iterator would have set this flag, so false shows that the termination
    // callback was not called either.
    EXPECT_FALSE(seen.terminatedArmed);
    int lines = 0;
    for (const auto& r : capture.records())
        lines += r.message == "failed to install publish notification for quivenPort";
    EXPECT_EQ(lines, 1);
}

TEST(RegistrySearch, FindsTheKeyOnTheEntryOrAnAncestor)
{
    auto h = simfixture::start();
    auto ports = simfixture::services("quivenPort");
    ASSERT_FALSE(ports.empty());
    // The port holds cntlid itself, while fguid comes from the device above it. The search covers
    // both with the same call.
    auto cntlid = searchIORegistryProperty(ports[0], "cntlid");
    auto fguid = searchIORegistryProperty(ports[0], "fguid");
    ASSERT_TRUE(cntlid && fguid);
    EXPECT_TRUE(cntlid->is_number());
    EXPECT_TRUE(fguid->is_string());
    EXPECT_FALSE(searchIORegistryProperty(ports[0], "guid"));  // below the device, not above the port
    simfixture::release(ports);
}

TEST(DaisyChain, FixturesFollowTheRule)
{
    // Siblings of the bridge are downstream bridges; what counts lies below them.
    auto below = [](const std::string& children) {
        // Wraps the given entries in a bridge, so that they lie one level below a sibling.
        return R"({"name": "pci-bridge", "children": [)" + children + "]}";
    };
    // The device's own USB controller with an idle port below it.
    const std::string usb15F0 =
        R"({"name": "usb", "vendor": "0x8086", "device": "0x15F0",
            "children": [{"class": "AppleUSBHostPort", "props": {"port-status": 0}}]})";
    // A port counts as chained when something foreign lies below a sibling of its bridge: another
    // PCI device, or a USB port in use. A port-status of 3 means in use and 0 idle; the text "1"
    // is passed over because it is not a number. The depth does not matter, but the sibling itself
    // is left out, and so is the device's own USB controller.
    struct Case {
        const char* what;
        std::string pci;  // empty: the port hangs right below its device
        bool chained;
    } cases[] = {
        {"no PCI ancestry", "", false},
        {"bridge 0x8086/0x15F0 is never the candidate",
         R"({"bridge": {"device": "0x15F0"}, "siblings": [)" + below(R"({"vendor": "0x1234", "device": "0x0001"})") + "]}",
         false},
        {"own USB controller and idle USB ports", R"({"siblings": [)" + below(usb15F0) + "]}", false},
        {"a USB port in use deep below a sibling",
         R"({"siblings": [)" + below(usb15F0) + "," +
             below(R"({"class": "IOService", "children": [{"class": "AppleUSBHostPort", "props": {"port-status": 3}}]})") +
             "]}",
         true},
        {"another PCI device behind the bridge", R"({"siblings": [)" + below(R"({"vendor": "0x1e5d", "device": 1})") + "]}",
         true},
        {"the sibling itself does not count", R"({"siblings": [{"vendor": "0x1e5d", "device": 1}]})", false},
        {"identifiers short, text or missing are passed over",
         R"({"siblings": [)" +
             below(R"({"props": {"vendor-id": {"data": [134, 128]}, "device-id": {"data": [239, 21]}}},
                      {"props": {"vendor-id": "0x1234", "device-id": "0x5678"}},
                      {"name": "bare"},
                      {"class": "AppleUSBHostPort", "props": {"port-status": "1"}})") +
             "]}",
         false},
    };
    // One host and no devices at first. The loop adds one device with one port for each case,
    // named D0, D1 and so on, so a single start covers the whole table.
    Json scenario = {{"hosts", {{{"self", true}}}}, {"devices", Json::array()}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Json conn = {{"host", "self"}, {"port", 1}};
        // Without this key the connection has no PCI entries above the port.
        if (!cases[i].pci.empty())
            conn["pci"] = Json::parse(cases[i].pci);
        scenario["devices"].push_back({{"name", "D" + std::to_string(i)}, {"platform", "quiven-tessuk"},
                                       {"connections", {conn}}});
    }
    auto h = simfixture::start(scenario);
    std::map<std::string, bool> byName;
    auto ports = simfixture::services("quivenPort");
    for (auto p : ports) {
        Json name = searchIORegistryProperty(p, "name").value_or(nullptr);  // the device's
        byName[name.is_string() ? name.get<std::string>() : "?"] = isPortDaisyChained(p);
    }
    // Checked first because operator[] below would insert false for a missing name, and the cases
    // that expect false would then pass by mistake.
    ASSERT_EQ(byName.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(byName["D" + std::to_string(i)], cases[i].chained) << cases[i].what;
    simfixture::release(ports);

    // An entry named anything but "quivenPort" is never chained.
    auto devices = simfixture::services("quivenDevice");
    ASSERT_FALSE(devices.empty());
    EXPECT_FALSE(isPortDaisyChained(devices[0]));
    simfixture::release(devices);
}

// A serial that is text wins after trimming, even when nothing is left of it. Otherwise the
// trimmed UUID is used, and after that the entry's name. For the model, an empty text is kept as
// it is, while null gives none.
TEST(PlatformExpert, ModelAndSerialFromTheScenario)
{
    struct Case {
        const char* what;
        Json expert;
        std::optional<std::string> model;
        std::string serial;
    } cases[] = {
        {"serial trimmed", {{"model", "Mac14,3"}, {"serial", " \tC02XK1\r\n"}, {"uuid", "U"}}, "Mac14,3", "C02XK1"},
        {"no text serial: the trimmed UUID", {{"model", ""}, {"serial", nullptr}, {"uuid", " 5F1A-22 \n"}}, "", "5F1A-22"},
        {"only blanks", {{"model", nullptr}, {"serial", "   "}}, std::nullopt, ""},
        {"neither: the entry's name", {{"name", "J314sAP"}, {"serial", nullptr}, {"uuid", nullptr}}, std::nullopt,
         "J314sAP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json s = simfixture::defaultScenario();
        s["hosts"][0]["platformExpert"] = c.expert;
        // A case that names no model gets an explicit null; otherwise this machine's own model
        // would be filled in.
        if (!c.expert.contains("model"))
            s["hosts"][0]["platformExpert"]["model"] = nullptr;
        auto h = simfixture::start(s);
        EXPECT_EQ(hostModel(), c.model);
        EXPECT_EQ(hostSerialNumber(), c.serial);
    }
}

TEST(PlatformExpert, ThisMachinesValuesByDefaultAndFallbacksWithoutDriver)
{
    {
        // The inner scope ends the harness before the part without a driver begins.
        auto h = simfixture::start();
        std::string product = dmi("product_name");
        EXPECT_EQ(hostModel(), product.empty() ? std::nullopt : std::optional<std::string>(product));
        std::string serial = hostSerialNumber();
        std::string dmiSerial = dmi("product_serial");
        // Linux normally lets only root read this serial, so for other users the text is empty and
        // only the weaker check below is possible.
        if (!dmiSerial.empty()) {
            EXPECT_EQ(serial, dmiSerial);
        } else {
            EXPECT_NE(serial, "serial_unknown");  // the machine's UUID, or the expert's name
        }
    }
    simfixture::noDriver();
    EXPECT_EQ(hostModel(), std::nullopt);
    // This fixed text is the last resort, used when there is no platform expert to ask.
    EXPECT_EQ(hostSerialNumber(), "serial_unknown");
}
