// Fault messages loaded from message files: the files of tests/faultwindow/fixtures for the cases that
// go wrong, and the files the application ships, each of which must word a typical fault of its
// event in full.
#include "faults/FaultCheckable.h"
#include "faultwindow/messages/FaultMessage.h"
#include "platform/bundle/Bundle.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace quiven;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogLine = "failed to decode fault response message from json: ";

class FaultMessages : public ::testing::Test {
protected:
    void SetUp() override { platform::oslog::setStoreDirectory(""); }
    void TearDown() override { platform::bundle::installMain({}); }
    // Loads from this resource folder rather than the application's.
    void useResources(const std::string& dir) { platform::bundle::installMain({.resourceDirectory = dir}); }
    bool logged() const { return log.contains(kLogLine); }

    platform::oslog::ScopedCapture log;
};

FaultInfo faultOf(const std::string& event) { return FaultInfo{.event = event, .visible = true}; }

}  // namespace

TEST_F(FaultMessages, FillsTheFaultsValuesIntoItsTexts)
{
    useResources(QV_FAULTS_FIXTURES "/resources");
    FaultInfo orphan = faultOf("ssd.orphan");
    orphan.fru = "SSD3";
    auto m = FaultMessage::load(orphan);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->event_type, "ssd.orphan");
    EXPECT_EQ(m->info, (FaultMessage::Texts{{"en", "Unit SSD3 left the pool."}, {"de", "Einheit SSD3 hat den Pool verlassen."}}));
    // A placeholder the fault cannot fill empties that text alone.
    EXPECT_EQ(m->impact, (FaultMessage::Texts{{"en", "No placeholder here."}, {"fr", ""}}));
    EXPECT_FALSE(m->action);
    // Links are never expanded.
    ASSERT_TRUE(m->urls);
    EXPECT_EQ(m->urls->at(0).at("url"), "https://example.test/${fru}");
    EXPECT_EQ(m->urls->at(0).at("title"), "${ ");

    m = FaultMessage::load(faultOf("ssd.orphan"));  // no unit named
    ASSERT_TRUE(m);
    EXPECT_EQ(m->info->at("en"), "");

    FaultInfo values = faultOf("test.values");
    values.inject = false;
    values.prio = FaultPriority::medium;
    values.ts = Date(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1)) + std::chrono::milliseconds(250);
    values.data = JSONValue(7);
    m = FaultMessage::load(values);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->info, (FaultMessage::Texts{{"en", "visible=true inject=false prio=med"}, {"ts", "at 2024-05-01T00:00:00.250Z"}}));
    EXPECT_EQ(m->impact, (FaultMessage::Texts{{"int", "7"}, {"open", ""}}));
    EXPECT_EQ(m->action, FaultMessage::Texts{});
    values.data = JSONValue(2.5);
    EXPECT_EQ(FaultMessage::load(values)->impact->at("int"), "2.500000");

    m = FaultMessage::load(faultOf("test.nulls"));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->info || m->urls);
    EXPECT_FALSE(logged());
}

TEST_F(FaultMessages, GivesNoneWithoutAWordForAFaultWithoutItsFile)
{
    useResources(QV_FAULTS_FIXTURES "/resources");
    const std::vector<FaultInfo> faults = {
        FaultInfo{},                        // no event
        faultOf("ns.faulty"),               // the file is for "ns.unseal"
        faultOf("test.noevent"),            // the file names no event
        faultOf("host.port_init"),          // no file of that name
        // The event comes from the device and names a file: it must be a plain name.
        faultOf("../outside"), faultOf(".hidden"), faultOf("msgs/../ssd.orphan"), faultOf("..\\outside"),
        faultOf(std::string("ssd.orphan\0x", 12)), faultOf(""),
    };
    for (const auto& f : faults)
        EXPECT_FALSE(FaultMessage::load(f)) << f.event.value_or("(none)");
    EXPECT_FALSE(logged());
}

TEST_F(FaultMessages, LogsAFileThatIsNoMessage)
{
    const fs::path dir = fs::path(::testing::TempDir()) / "fault-messages";
    fs::remove_all(dir);
    fs::create_directories(dir / "fm" / "msgs" / "test.folder.json");  // exists, cannot be read
    fs::copy(QV_FAULTS_FIXTURES "/resources/fm/msgs", dir / "fm" / "msgs", fs::copy_options::recursive);
    useResources(dir.string());
    for (const char* event : {"test.infolist", "test.notjson", "test.folder"}) {
        log.clear();
        EXPECT_FALSE(FaultMessage::load(faultOf(event))) << event;
        EXPECT_TRUE(logged()) << event;
    }
    fs::remove_all(dir);
}

TEST_F(FaultMessages, ShippedFilesWordATypicalFaultOfEveryEvent)
{
    const std::string shipped = platform::bundle::resourceDirectory() + "/fm/msgs";
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(shipped))
        files += e.path().extension() == ".json";
    // One per event, and the device's own component faults (named by their unit), no other.
    const std::vector<std::pair<std::string, std::string>> componentFaults{
        {"fan.fail", "Fan2"}, {"rudevu.fail", "North"}, {"battery.fail", "Battery"}, {"nand.fail", "SSD7"}};
    EXPECT_EQ(files, static_cast<size_t>(FaultEventName::host_register_device) + 1 + componentFaults.size());
    for (const auto& [event, unit] : componentFaults) {
        SCOPED_TRACE(event);
        FaultInfo fault;
        fault.event = event;
        fault.fru = unit;
        auto m = FaultMessage::load(fault);
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->info && m->impact && m->action && m->urls);
        EXPECT_NE(m->info->at("en").find(unit), std::string::npos) << m->info->at("en");
        for (const auto* texts : {&m->impact, &m->action})
            EXPECT_FALSE((*texts)->at("en").empty());
    }

    for (int i = 0; i <= static_cast<int>(FaultEventName::host_register_device); ++i) {
        const auto event = static_cast<FaultEventName>(i);
        SCOPED_TRACE(rawValue(event));
        // A typical fault of the event: the host's carry only their own fields (the Thunderbolt
        // check's port-training fault has no data), the device's name the device and the unit.
        FaultInfo fault = hostFault(event, FaultPriority::medium);
        if (!rawValue(event).starts_with("host.")) {
            fault.mguid = "5A10C3E2D4B60001-00A0B1-0000DE00FF";
            fault.fguid = "5A10C3E2D4B60001-00A0B1-0000DE0001";
            fault.inject = false;
            fault.prio = FaultPriority::high;
        }
        if (event == FaultEventName::ssd_orphan) {
            fault.fru = "SSD3";
            fault.pn = "QS-G4";
            fault.sn = "QVD24110001-S03";
        }
        if (event == FaultEventName::ns_faulty)
            fault.data = *JSONValue::decode(std::string_view(R"({"nsid": 1, "guid": "G", "type": 1, "dve": 0, "fsm": 0, "msg": "m"})"));

        std::ifstream in(shipped + "/" + std::string(rawValue(event)) + ".json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto file = json::decode<FaultMessage>(text);
        ASSERT_TRUE(file) << file.error().describe();
        EXPECT_EQ(file->event_type, rawValue(event));

        auto m = FaultMessage::load(fault);
        ASSERT_TRUE(m);
        for (const auto* texts : {&m->info, &m->impact, &m->action}) {
            ASSERT_TRUE(*texts);
            ASSERT_TRUE((*texts)->count("en"));
            for (const auto& [language, t] : **texts)
                EXPECT_FALSE(t.empty()) << language;
        }
        ASSERT_TRUE(m->urls);
        ASSERT_EQ(m->urls->size(), 1u);
        EXPECT_TRUE(m->urls->front().at("url").starts_with("https://"));
    }
    EXPECT_FALSE(logged());
}
