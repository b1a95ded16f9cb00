// A label end to end, against `quiven-sim serve` on a temporary root and socket: the layout
// service of the desktop application writes new declarations and four state grids to the
// portable device over the daemon's socket and asks it to reload; after the device clock's tick
// `quiven-sim label` gives the picture the device's own label shows. The device draws the grid of
// its state (idle with every container detached, busy with one attached, lost in lost mode) and
// shows and hides a grid on top under the label commands; for a grid without clock or host name
// its picture equals the host's own rendering of that grid byte for byte. Each picture is also
// saved as a PNG under the build's ui-shots/label/.
#include "LabelDeviceTool.h"

#include "driverclient/DriverClient.h"
#include "label/service/EPDLayoutService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/Transport.h"
#include "platform/oslog/OSLog.h"
#include "support/AwaitTask.h"
#include "support/SimDaemon.h"
#include "support/TemporaryDefaults.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using namespace quiven;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";

const std::string kDecl = R"({"brand":{"name":"quiven","site":"https://quiven.example/d/"},)"
                          R"("state":{"idle":"Put away","lock":"Held","busy":"At work","lost":"Please return"}})";

// The state's name large, the device's model and size, a box whose width tells the states apart,
// and on the lost grid a QR code of the device's address: no clock and no host name.
std::string stateGrid(uint32_t n)
{
    static const char* names[] = {"idle", "lock", "busy", "lost"};
    std::string grid = std::string(R"({"state":{"kind":"wText","text":"${state.)") + names[n] +
                       R"(}","font":0,"top":8,"left":8},)"
                       R"("model":{"kind":"wText","text":"${qvn.model} ${qvn.size}","font":3,"top":60,"left":8},)"
                       R"("box":{"kind":"wRect","bg":0,"top":120,"left":8,"right":)" +
                       std::to_string(30 + 40 * n) + R"(,"bottom":134})";
    if (n == 3)
        grid += R"(,"code":{"kind":"wCode","text":"${brand.site}${qvn.sn}","top":40,"left":150})";
    return grid + "}";
}

// A label command the application has no record for: hiding a state grid, or an op the device
// does not know.
struct LabelOp {
    std::string title, fguid;
    uint32_t op, arg;
};
static_assert(DeviceLabelCommand<LabelOp>);

EPDLayoutService::Bytes bytesOf(const std::string& text) { return EPDLayoutService::Bytes(text.begin(), text.end()); }

class LabelRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        quiven::test::useTemporaryDefaults("qv-label-e2e");
        dir = (fs::temp_directory_path() / "quiven-label-e2e-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(dir.data()));
        root = dir + "/root";
        ::setenv("QUIVEN_SIM_SOCKET", (dir + "/run/sim.sock").c_str(), 1);
        ::setenv("QUIVEN_SIM_ROOT", root.c_str(), 1);
        ::setenv("QUIVEN_LOG_DIR", (dir + "/log").c_str(), 1);
        platform::oslog::setStoreDirectory(dir + "/log");
        platform::iokit::setTransportKind(platform::iokit::TransportKind::Socket);
        shots = fs::path(QUIVEN_UI_SHOTS) / "label";
        fs::create_directories(shots);
        startDaemon();
    }
    void TearDown() override
    {
        service.reset();
        stopClient();
        daemon.stop();
        platform::oslog::setStoreDirectory("");
        for (const char* name : {"QUIVEN_SIM_SOCKET", "QUIVEN_SIM_ROOT", "QUIVEN_LOG_DIR"})
            ::unsetenv(name);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void startDaemon()
    {
        const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", root});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;
        client = DriverClient::create("label-e2e", nullptr, false);
        refresh();
    }
    void stopClient()
    {
        if (!client)
            return;
        platform::dispatch::Queue queue = client->notificationQueue();
        client.reset();
        queue.sync([] {});
    }
    // One pass of the driver client over the daemon's devices.
    void refresh()
    {
        auto done = std::make_shared<std::promise<std::optional<LocalizedError>>>();
        client->refresh(std::nullopt, false, false, [done](std::optional<LocalizedError> e) { done->set_value(e); });
        auto passed = done->get_future();
        ASSERT_EQ(passed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ASSERT_FALSE(passed.get());
    }

    static std::string sim(const std::string& args) { return labele2e::sim(args); }
    Json tessukState() { return labele2e::deviceState(kTessuk); }
    // The device clock moves on until the panel is done, then the picture it shows, also saved as
    // device-label-<name>.png.
    std::string shown(const std::string& name)
    {
        const std::string pgm = dir + "/" + name + ".pgm", png = (shots / ("device-label-" + name + ".png")).string();
        const std::string picture = labele2e::shownLabel(kTessuk, pgm, png);
        QImage image(QString::fromStdString(png));
        EXPECT_EQ(image.size(), QSize(240, 146)) << png;
        return picture;
    }

    // The host's own rendering of a state grid after reading the device's layouts back.
    std::string hostRendering(uint32_t n)
    {
        service = EPDLayoutService::create();
        auto layouts = test::awaitTask(service->loadLayouts(kTessuk, client));
        EXPECT_FALSE(layouts.empty());
        if (layouts.empty() || layouts[0]->name != "Device")
            return {};
        for (const auto& grid : layouts[0]->grids)
            if (rawValue(grid->gridID) == n) {
                EXPECT_EQ(grid->layout, stateGrid(n));
                auto picture = service->render(*grid);
                return picture ? std::string(picture->begin(), picture->end()) : std::string();
            }
        ADD_FAILURE() << "no grid " << n;
        return {};
    }

    void writeLabel()
    {
        service = EPDLayoutService::create();
        auto declared = test::awaitTask(service->send(DeviceWriteCommand(kTessuk, kEPDDeclarationsResourceType, 0, bytesOf(kDecl)), client));
        ASSERT_TRUE(declared) << declared.error().localizedDescription();
        for (uint32_t n = 0; n < 4; ++n) {
            auto written = test::awaitTask(
                service->send(DeviceWriteCommand(kTessuk, kEPDGridResourceType, n, bytesOf(stateGrid(n))), client));
            ASSERT_TRUE(written) << n << ": " << written.error().localizedDescription();
        }
        auto reloaded = test::awaitTask(service->send(ReloadEPDLabel(kTessuk), client));
        ASSERT_TRUE(reloaded) << reloaded.error().localizedDescription();
    }

    std::string dir, root;
    fs::path shots;
    quiven::test::SimDaemon daemon;
    std::shared_ptr<DriverClient> client;
    std::shared_ptr<EPDLayoutService> service;
};

TEST_F(LabelRoad, TheDeviceShowsTheLabelTheHostWrote)
{
    // The shipped layout first: the device drew it at plug.
    const std::string before = shown("shipped");
    ASSERT_EQ(before.size(), 35055u);
    const int reloadsBefore = tessukState()["label"]["reloads"];

    writeLabel();
    Json label = tessukState()["label"];
    EXPECT_EQ(label["reloads"], reloadsBefore + 1);
    EXPECT_EQ(label["grids"], Json::array({0, 1, 2, 3}));
    EXPECT_TRUE(label["decl"].get<bool>());

    // A container is attached in the shipped scenario: busy, as the host draws it.
    EXPECT_EQ(label["shown"], Json::array({2}));
    const std::string busy = shown("busy");
    EXPECT_TRUE(busy != before);
    EXPECT_TRUE(busy == hostRendering(2)) << "busy";

    // Every container detached: idle.
    const Json namespaces = tessukState()["namespaces"];
    for (const Json& ns : namespaces)
        for (const Json& host : ns.value("attached", Json::array()))
            sim("detach --device " + std::string(kTessuk) + " --nsid " + std::to_string(ns["nsid"].get<int>()) +
                " --host " + host.get<std::string>());
    EXPECT_EQ(tessukState()["label"]["shown"], Json::array({0}));
    const std::string idle = shown("idle");
    EXPECT_TRUE(idle == hostRendering(0)) << "idle";

    // A grid on top and hidden again.
    ASSERT_TRUE(test::awaitTask(service->send(ShowEPDGrid(kTessuk, EPDGridID::busy), client)));
    EXPECT_EQ(tessukState()["label"]["shown"], Json::array({0, 2}));
    EXPECT_TRUE(shown("shown-busy") == busy);
    ASSERT_TRUE(test::awaitTask(service->send(LabelOp{"Hide EPD Grid", kTessuk, 4, 2}, client)));
    EXPECT_EQ(tessukState()["label"]["shown"], Json::array({0}));
    EXPECT_TRUE(shown("hidden-busy") == idle);

    // One attached again: busy.
    const Json first = tessukState()["namespaces"][0];
    sim("attach --device " + std::string(kTessuk) + " --nsid " + std::to_string(first["nsid"].get<int>()));
    EXPECT_EQ(tessukState()["label"]["shown"], Json::array({2}));
    EXPECT_TRUE(shown("attached") == busy);

    // Lost mode wins over the attached container.
    auto lost = test::awaitTask(client->setLostOfDevice(kTessuk, true));
    ASSERT_TRUE(lost) << lost.error().localizedDescription();
    EXPECT_EQ(tessukState()["label"]["shown"], Json::array({3}));
    const std::string lostPicture = shown("lost");
    EXPECT_TRUE(lostPicture != busy);
    EXPECT_TRUE(lostPicture != idle);
    EXPECT_TRUE(lostPicture == hostRendering(3)) << "lost";

    // Another op is an invalid field and changes nothing.
    EXPECT_FALSE(test::awaitTask(service->send(LabelOp{"Bad", kTessuk, 7, 0}, client)));
    EXPECT_EQ(tessukState()["label"]["shown"], Json::array({3}));
}

}  // namespace
