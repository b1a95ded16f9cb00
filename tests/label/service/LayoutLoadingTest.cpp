// Loading the layouts: the device's declarations and four state grids read one after the other
// through the driver client, then the built-in layouts of the resources' grid folder; every
// failure logged and skipped, the "Device" layout always first.
#include "LayoutServiceFixture.h"

#include "foundation/host/HostInfo.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogSpace.h"

#include <chrono>

using namespace quiven;
using labeltest::kTessuk;

namespace {

class LayoutLoading : public labeltest::LayoutServiceTest {
protected:
    // The classic layout's grid texts, as the stand-in is seeded with them inline.
    static json classicGrids(std::initializer_list<int> states)
    {
        json grids = json::object();
        for (int n : states)
            grids[std::to_string(n)] =
                labeltest::fileText(labeltest::resources() + "/grid/classic/classic." + std::to_string(n) + ".json");
        return grids;
    }
    static EPDJSONValue bundleDecl()
    {
        auto value = readJSONFile(labeltest::resources() + "/grid/decl.0.json");
        EXPECT_TRUE(value);
        return value.value_or(EPDJSONValue());
    }
    std::vector<std::string> fileNames(const EPDLayout& layout)
    {
        std::vector<std::string> names;
        for (const auto& g : layout.grids)
            names.push_back(g->fileName);
        return names;
    }
};

TEST_F(LayoutLoading, TheTessuksLabelIsReadAsDeviceThenTheBuiltInLayouts)
{
    start();
    harness->requests().clear();
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    auto layouts = loadLayouts();

    // Declarations first, then the grids in state order, each read only once the one before
    // answered.
    EXPECT_EQ(reads(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(service->layoutNames(), (std::vector<std::string>{"Device", "capacity", "classic", "minimal"}));
    ASSERT_EQ(layouts.size(), 4u);
    EXPECT_EQ(layouts, service->layouts());
    const EPDLayout& device = *layouts[0];
    EXPECT_EQ(fileNames(device), (std::vector<std::string>{"0", "1", "2", "3"}));
    for (const auto& grid : device.grids) {
        const std::string file = labeltest::resources() + "/grid/classic/classic." + grid->fileName + ".json";
        // The seeded file begins with a comment; the grid's text is without it.
        EXPECT_EQ(grid->layout, readJSONString(file));
        EXPECT_EQ(grid->widgets, readJSONFile(file));
    }
    EXPECT_EQ(service->declValues(), bundleDecl());
    EXPECT_EQ(count("Couldn't"), 0u) << testing::PrintToString(lines());

    // The nine properties of the device's records, read back from the renderer.
    auto fw = client->getFWInfoForDevice(kTessuk);
    auto space = client->getSpaceInfoForDevice(kTessuk);
    auto hosts = client->getHostsForDevice(kTessuk, false, {});
    ASSERT_TRUE(fw && fw->qvn && space && kextHostID() && hosts.count(*kextHostID()));
    struct Text {
        const char* name;
        std::string value;
    } texts[] = {
        {"qvn.model", *fw->qvn->model},
        {"qvn.sn", *fw->qvn->fguid},
        {"qvn.fw", *fw->qvn->version},
        {"qvn.fr", *fw->qvn->fr},
        {"qvn.hostname", hosts[*kextHostID()]},
        {"qvn.free", EPDLayoutService::capacityText(*space->free)},
        {"qvn.size", EPDLayoutService::capacityText(*space->size)},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(prop(t.name) && prop(t.name)->stringValue());
        EXPECT_EQ(*prop(t.name)->stringValue(), t.value);
    }
    EXPECT_EQ(*prop("qvn.size")->stringValue(), "4T");
    ASSERT_TRUE(prop("qvn.pct") && prop("qvn.pct")->numberValue());
    EXPECT_EQ(*prop("qvn.pct")->numberValue(), int64_t(double(*space->used) / double(*space->size) * 100));
    ASSERT_TRUE(prop("qvn.sync") && prop("qvn.sync")->numberValue());
    EXPECT_GE(*prop("qvn.sync")->numberValue(), before);
    EXPECT_LE(*prop("qvn.sync")->numberValue(), before + 600);
}

TEST_F(LayoutLoading, DeclarationsFromTheDeviceOrBuiltIn)
{
    const std::string prefix = std::string("Couldn't load decl from device ") + kTessuk + ": ";
    struct Case {
        const char* name;
        json label;
        size_t loadLines;    // "Couldn't load decl from device <fguid>: "
        size_t decodeLines;  // "Couldn't decode decl from device <fguid>: -1"
        bool deviceDecl;     // declValues holds the device's own
        const char* hex = nullptr;  // the declarations' bytes instead, through the hex list
    } cases[] = {
        // Never written: the read fails.
        {"none", {{"grids", classicGrids({0, 1, 2, 3})}}, 1, 0, false},
        // Written empty: an empty document for the renderer, but no JSON value.
        {"empty", {{"decl", ""}, {"grids", classicGrids({0})}}, 1, 0, false},
        // The renderer's documents take single quotes; the JSON value does not.
        {"single quotes", {{"decl", "{'brand': {'name': 'x'}}"}}, 1, 0, false},
        {"not a document", {{"decl", "{oops"}}, 0, 1, false},
        {"its own", {{"decl", R"({"brand": {"name": "own"}, "extra": 7})"}}, 0, 0, true},
        // {"a": "<0xFF>"}: the renderer gets it with the byte replaced, the JSON value not at all.
        {"not UTF-8", {{"grids", classicGrids({0})}}, 1, 0, false, "7b2261223a2022ff227d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json s = scenarioWithLabel(c.label);
        if (c.hex)
            for (json& d : s["devices"])
                if (d["fguid"] == kTessuk)
                    d["resources"] = json::array({{{"type", 2}, {"id", 0}, {"data", c.hex}}});
        start(s);
        capture.clear();
        auto layouts = loadLayouts();
        EXPECT_EQ(count(prefix), c.loadLines) << testing::PrintToString(lines());
        EXPECT_EQ(count(std::string("Couldn't decode decl from device ") + kTessuk + ": -1"), c.decodeLines);
        if (c.deviceDecl)
            EXPECT_EQ(service->declValues(), *decodeEPDJSONValue(c.label["decl"].get<std::string>()));
        else
            EXPECT_EQ(service->declValues(), bundleDecl());
        // Whatever the declarations, the device's properties are set and "Device" leads.
        ASSERT_FALSE(layouts.empty());
        EXPECT_EQ(layouts[0]->name, "Device");
        EXPECT_EQ(service->layoutNames().size(), 4u);
        for (const char* name : {"qvn.model", "qvn.sn", "qvn.fw", "qvn.fr", "qvn.hostname", "qvn.sync", "qvn.free",
                                 "qvn.size", "qvn.pct"})
            EXPECT_TRUE(prop(name)) << name;
        EXPECT_EQ(*prop("qvn.size")->stringValue(), "4T");
        TearDown();
        capture.clear();
    }
}

TEST_F(LayoutLoading, GridsThatFailAreLeftOut)
{
    // None written: four failures, an empty "Device" layout still first.
    start(scenarioWithLabel({{"decl", "{}"}}));
    auto layouts = loadLayouts();
    ASSERT_FALSE(layouts.empty());
    EXPECT_EQ(layouts[0]->name, "Device");
    EXPECT_TRUE(layouts[0]->grids.empty());
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(count("Couldn't load grid" + std::to_string(n) + " from device " + kTessuk + ": "), 1u) << n;
    TearDown();
    capture.clear();

    // Only the busy grid missing.
    start(scenarioWithLabel({{"decl", "{}"}, {"grids", classicGrids({3, 0, 1})}}));
    layouts = loadLayouts();
    EXPECT_EQ(fileNames(*layouts[0]), (std::vector<std::string>{"0", "1", "3"}));
    std::vector<EPDGridID> states;
    for (const auto& g : layouts[0]->grids)
        states.push_back(g->gridID);
    EXPECT_EQ(states, (std::vector<EPDGridID>{EPDGridID::idle, EPDGridID::lock, EPDGridID::lost}));
    EXPECT_EQ(count("Couldn't load grid2 from device "), 1u);
    EXPECT_EQ(count("Couldn't load grid"), 1u);
}

TEST_F(LayoutLoading, GridTextsFromTheDevice)
{
    // Bytes that are not UTF-8 come through the hex list; the others inline.
    json s = scenarioWithLabel({{"decl", "{}"},
                                {"grids", {{"1", "/* one */ /* two */\n  {\"a\": {\"kind\": \"wNull\"}}"},
                                           {"2", "{\"a\": 1.5}"},
                                           {"3", "{\"a\": {\"kind\": \"wNull\"}} trailing"}}}});
    for (json& d : s["devices"])
        if (d["fguid"] == kTessuk)
            d["resources"] = json::array({{{"type", 1}, {"id", 0}, {"data", "7bff7d"}}});
    start(s);
    auto layouts = loadLayouts();
    const EPDLayout& device = *layouts[0];
    ASSERT_EQ(fileNames(device), (std::vector<std::string>{"1"}));
    // Every leading comment goes, the rest stays as it came.
    EXPECT_EQ(device.grids[0]->layout, "{\"a\": {\"kind\": \"wNull\"}}");
    EXPECT_TRUE(device.grids[0]->widgets && device.grids[0]->widgets->dictionaryValue());
    EXPECT_EQ(count(std::string("Couldn't load grid0 from device ") + kTessuk + ": no string"), 1u);
    EXPECT_EQ(count(std::string("Couldn't load grid2 from device ") + kTessuk + ": "), 1u);
    EXPECT_EQ(count(std::string("Couldn't load grid3 from device ") + kTessuk + ": "), 1u);
}

TEST_F(LayoutLoading, AnUnknownDeviceStillGivesDeviceAndTheBuiltInLayouts)
{
    start();
    const std::string unknown = "5A10C3E2D4B60009-00A0B1-0000DE0009";
    harness->requests().clear();
    auto layouts = loadLayouts(unknown);
    EXPECT_TRUE(reads().empty());
    EXPECT_EQ(service->layoutNames(), (std::vector<std::string>{"Device", "capacity", "classic", "minimal"}));
    EXPECT_TRUE(layouts[0]->grids.empty());
    EXPECT_EQ(count("Couldn't load decl from device " + unknown + ": "), 1u);
    EXPECT_EQ(service->declValues(), bundleDecl());
}

TEST_F(LayoutLoading, PropertiesAreReadBackOnceTheDevicesAreSet)
{
    // What an earlier device left in the renderer is not what this load reads back.
    start();
    service->setPropString("qvn.size", "9T");
    service->setPropString("qvn.model", "earlier");
    loadLayouts();
    EXPECT_EQ(*prop("qvn.size")->stringValue(), "4T");
    EXPECT_EQ(*prop("qvn.model")->stringValue(), *client->getFWInfoForDevice(kTessuk)->qvn->model);
}

TEST_F(LayoutLoading, TheGridFolder)
{
    start();
    // No resource folder at all.
    useResources("missing");
    EXPECT_TRUE(service->bundleLayouts().empty());
    EXPECT_EQ(count("Grid folder not found"), 1u);
    EXPECT_EQ(service->gridFolderURL("grid"), std::nullopt);
    EXPECT_EQ(service->layoutNames(), std::vector<std::string>{});

    // A resource folder without a grid folder: the listing fails.
    capture.clear();
    const std::string folder = useResources("plain");
    std::filesystem::create_directories(folder);
    EXPECT_EQ(service->gridFolderURL("grid"), folder + "/grid");
    EXPECT_TRUE(service->bundleLayouts().empty());
    EXPECT_EQ(count("Error listing folder contents: "), 1u);
    EXPECT_EQ(count("Grid folder not found"), 0u);
    auto layouts = loadLayouts();
    EXPECT_EQ(service->layoutNames(), std::vector<std::string>{"Device"});

    // Layout folders with hidden, misnamed and unreadable files, one without any, a hidden one
    // and a plain file beside them.
    capture.clear();
    const std::string grid = folder + "/grid";
    for (const char* dir : {"b", "a", "empty", ".hidden"})
        std::filesystem::create_directories(grid + "/" + dir);
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(grid + "/decl.0.json", "{}");
    write(grid + "/.hidden/x.0.json", "{}");
    write(grid + "/b/b.2.json", "/* lock */\n{\"t\": {\"kind\": \"wNull\"}}");
    write(grid + "/b/b.0.json", "{\"t\": {\"kind\": \"wText\"}}");
    write(grid + "/b/.b.1.json", "{}");
    write(grid + "/b/bad.json", "{}");
    write(grid + "/b/other.2.json", "not json");
    write(grid + "/a/a.3.json", "{}");
    auto bundled = service->bundleLayouts();
    std::vector<std::string> names;
    for (const auto& l : bundled)
        names.push_back(l->name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "empty"}));
    ASSERT_EQ(bundled.size(), 3u);
    EXPECT_EQ(fileNames(*bundled[1]), (std::vector<std::string>{"b.0.json", "b.2.json", "other.2.json"}));
    EXPECT_EQ(bundled[1]->grids[1]->gridID, EPDGridID::busy);
    EXPECT_EQ(bundled[1]->grids[1]->layout, "{\"t\": {\"kind\": \"wNull\"}}");
    // A file that does not decode stays, without its value.
    EXPECT_EQ(bundled[1]->grids[2]->widgets, std::nullopt);
    EXPECT_EQ(bundled[1]->grids[2]->layout, "not json");
    EXPECT_TRUE(bundled[2]->grids.empty());
    EXPECT_EQ(count("Invalid file name format: bad.json"), 1u);
    EXPECT_EQ(count("Invalid file name format"), 1u);
    EXPECT_EQ(service->bundleGrids("grid/nothing"), EPDLayoutService::Grids{});
    EXPECT_EQ(count("Error getting files in grid/nothing: "), 1u);
    EXPECT_FALSE(service->isDirectory(grid + "/decl.0.json"));
    EXPECT_TRUE(service->isDirectory(grid + "/a"));
}

}  // namespace
