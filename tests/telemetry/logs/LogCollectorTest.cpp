// The log collector over a real driver client against the in-process stand-in: the host items,
// the device's faults and pages, a script of the test's own as the host capture, the stand-in's
// panic reports, and the files a save leaves in the logs folder.
#include "driverclient/DriverClientFixture.h"

#include "platform/bundle/Bundle.h"
#include "platform/defaults/TempFolder.h"
#include "platform/oslog/OSLog.h"
#include "telemetry/logs/LogCollector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace quiven;
namespace fs = std::filesystem;

namespace {

// Has the form of a real correlation id, a device name and seconds. The names of the saved files
// begin with it.
constexpr const char* kID = "C1_1718000000";

// The set is moved into the function, so the filter stays valid after the call. It decides which
// pages are read but not their order: "therm" comes before "hwconf" in a result although the set
// sorts them the other way round.
LogCollector::Filter pages(std::set<std::string> names)
{
    return [names = std::move(names)](const ControllerLog& entry) { return names.count(entry.name) > 0; };
}

std::vector<std::string> namesOf(const std::vector<Log>& logs)
{
    std::vector<std::string> names;
    for (const auto& log : logs)
        names.push_back(log.name);
    return names;
}

// The pointer leads into the given vector, so it is good only while that vector lives unchanged.
// Null means that no log has the name; with duplicates the first one is returned.
const Log* find(const std::vector<Log>& logs, const std::string& name)
{
    auto it = std::find_if(logs.begin(), logs.end(), [&](const Log& log) { return log.name == name; });
    return it == logs.end() ? nullptr : &*it;
}

// Builds collectors directly, without a run around them, so the fixture itself has to provide the
// logs folder and the capture script.
class Collector : public DriverClientFixture {
protected:
    void SetUp() override
    {
        fs::create_directories(folder());
        useScript("printf archive > \"$1\"");
    }
    void TearDown() override
    {
        // Both settings belong to the process and point below this fixture's temporary folder, so
        // they are replaced before the fixture ends.
        platform::oslog::setStoreDirectory("");
        platform::bundle::installMain({});
        DriverClientFixture::TearDown();
    }

    // The host capture: a script of the test's own in the resource folder.
    void useScript(const std::string& body)
    {
        fs::create_directories(resources());
        TempFolder::writeFile(resources() + "/capture.sh", "#!/bin/sh\n" + body + "\n");
        fs::permissions(resources() + "/capture.sh", fs::perms::owner_all);
        platform::bundle::installMain({"com.quiven.test", nlohmann::json::object(), resources(), ""});
    }

    LogCollector collector(const std::string& fguid = kDorvex, const std::string& id = kID)
    {
        return LogCollector(fguid, id, folder(), client);
    }

    std::string resources() const { return tmp.path() + "/resources"; }
    std::string folder() const { return tmp.path() + "/Logs"; }
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        // Throws if the folder does not exist, so a test that removes the folder cannot use this
        // afterwards.
        for (const auto& e : fs::directory_iterator(folder()))
            out.insert(e.path().filename().string());
        return out;
    }

    // The driver client's records of the devices, the fault lists among them, read once. The
    // stand-in starts with no log store; the system log excerpt reads one of the test's own.
    void startWithRecords(nlohmann::json s = scenario())
    {
        start(std::move(s), false);
        platform::oslog::setStoreDirectory(tmp.path() + "/oslog");
        // Shared with the callback, because a wait that times out ends this function while the
        // callback may still come.
        auto done = std::make_shared<std::promise<void>>();
        client->refresh(std::nullopt, false, false, [done](auto) { done->set_value(); });
        ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }

    TempFolder tmp;
};

TEST_F(Collector, GathersTheHostItemsTheFaultsAndTheChosenPagesInOrderAndSavesThemButTheArchive)
{
    startWithRecords();
    auto c = collector();
    const auto logs = c.collectLogs(pages({"fwinfo", "hwconf"}));
    EXPECT_EQ(namesOf(logs), (std::vector<std::string>{"host.log.host_info", "host.log.host_oslog",
                                                       "host.log.host_capture", "host.log.host_faults", "fwinfo",
                                                       "hwconf"}));
    EXPECT_TRUE(c.errorLogs().empty());

    struct Expect {
        const char* name;
        LogType type;
        std::string file;
        std::optional<ContentTypes> contentType;
    };
    const std::string id = kID;
    for (const Expect& e : {
             Expect{"host.log.host_info", LogType::info(), id + "_host.log.host_info", std::nullopt},
             Expect{"host.log.host_oslog", LogType::os(), id + "_host.log.host_oslog", std::nullopt},
             Expect{"host.log.host_capture", LogType::capture(), id + "_host.log.host_capture",
                    ContentTypes::quivenGenericCompressed},
             Expect{"host.log.host_faults", LogType::faults(), id + "_host.log.host_faults", std::nullopt},
             Expect{"fwinfo", LogType::controller("fwinfo"), id + "_log_fwinfo", std::nullopt},
             Expect{"hwconf", LogType::controller("hwconf"), id + "_log_hwconf", std::nullopt},
         }) {
        SCOPED_TRACE(e.name);
        const Log* log = find(logs, e.name);
        ASSERT_TRUE(log);
        EXPECT_EQ(log->type, e.type);
        EXPECT_EQ(log->logFilePathComponent, e.file);
        EXPECT_EQ(log->contentType, e.contentType);
        // Metadata is reserved for the core among the logs tested here, where it holds the
        // firmware version.
        EXPECT_FALSE(log->metadata);
    }
    EXPECT_EQ(find(logs, "host.log.host_capture")->data, "archive");
    EXPECT_TRUE(nlohmann::json::parse(find(logs, "host.log.host_faults")->data).is_array());
    EXPECT_TRUE(nlohmann::json::parse(find(logs, "host.log.host_info")->data).is_object());
    // A JSON page travels as the page's own bytes.
    EXPECT_TRUE(nlohmann::json::parse(find(logs, "fwinfo")->data).is_object());

    // The script wrote its archive itself; the save writes every other log under its file name.
    fs::remove(folder() + "/" + id + "_host.log.host_capture.tgz");
    EXPECT_TRUE(c.saveLogs(logs).empty());
    std::set<std::string> expected;
    for (const auto& log : logs)
        if (log.type != LogType::capture())
            expected.insert(log.logFilePathComponent);
    // An exact comparison, so neither a missing file nor an additional one passes.
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(TempFolder::readFile(folder() + "/" + id + "_log_fwinfo"), find(logs, "fwinfo")->data);
}

TEST_F(Collector, PagesThatFailOrAnswerNothingAreCounted)
{
    // fwinfo's read fails at the device; the next page is still read.
    start(scenario(), false);
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", 2}, {"lid", 0xC2}});
    platform::oslog::ScopedCapture log;
    auto c = collector();
    const auto logs = c.collectControllerLogs(pages({"fwinfo", "hwconf"}));
    // The failed page leaves no entry among the logs. It is recorded as "retr_" and the page's
    // name, here retr_fwinfo, and the reading goes on.
    EXPECT_EQ(namesOf(logs), std::vector<std::string>{"hwconf"});
    EXPECT_EQ(c.errorLogs(), std::vector<std::string>{"retr_fwinfo"});
    EXPECT_TRUE(log.contains("getLogPageForDevice failed: "));
}

TEST_F(Collector, TheCoreIsKeptAsTakenWithItsContentTypeAndTheFirmwareVersion)
{
    // A core of 5000 bytes was taken before the capture.
    startWithRecords(scenario([](nlohmann::json& s) { s["devices"][0]["settings"] = {{"core", 5000}}; }));
    auto c = collector();
    const auto core = c.collectControllerLog(*ControllerLog::lookup(0xD3));
    ASSERT_TRUE(core);
    // The core does not follow the pattern of the other pages: it is C1_1718000000-core.gz, with
    // neither "_log_" nor the page's name after an underscore.
    EXPECT_EQ(core->logFilePathComponent, std::string(kID) + "-core.gz");
    EXPECT_EQ(core->data.size(), 5000u) << "the core as long as the device took it";
    EXPECT_EQ(core->contentType, ContentTypes::quivenCoreDumpCompressed);
    ASSERT_TRUE(core->metadata);
    // The expected version is read from the client's own records, which is why this test starts
    // with them loaded. It therefore stays right if the scenario's version changes.
    const auto version = client->getFWInfoForDevice(kDorvex)->qvn->version;
    ASSERT_TRUE(version);
    EXPECT_EQ(core->metadata->at("qvn_version"), *version);
    EXPECT_TRUE(c.errorLogs().empty());
}

TEST_F(Collector, AnEmptyPageCountsAsFailedAndATextPageThatIsNoUtf8GivesNothing)
{
    // Without a core taken the core page is empty; "mem" is spoiled by the device.
    start(scenario([](nlohmann::json& s) { s["devices"][0]["settings"] = {{"badText", {"mem"}}}; }), false);
    auto c = collector();
    // Three pages with three outcomes: the empty core is counted as an error, the spoiled "mem" is
    // left out without one, and "fwlist" is kept.
    const auto logs = c.collectControllerLogs(pages({"core", "mem", "fwlist"}));
    EXPECT_EQ(namesOf(logs), std::vector<std::string>{"fwlist"});
    EXPECT_EQ(c.errorLogs(), std::vector<std::string>{"retr_core"});
    // A text page travels as a JSON object with its contents under "text". rfind with position 0
    // checks how that text begins.
    EXPECT_EQ(nlohmann::json::parse(find(logs, "fwlist")->data).at("text").get<std::string>().rfind("slot 1 ", 0), 0u);
}

TEST_F(Collector, ADeviceThatIsNotAttachedFailsEveryPageAndHasNoFaultsButTheHostItemsRemain)
{
    startWithRecords();
    auto c = collector(kUnknown);
    const auto logs = c.collectLogs(pages({"fwinfo", "therm", "hwconf"}));
    // The host items do not need the device. The fault list is missing without an entry among the
    // errors, while each chosen page leaves one.
    EXPECT_EQ(namesOf(logs),
              (std::vector<std::string>{"host.log.host_info", "host.log.host_oslog", "host.log.host_capture"}));
    EXPECT_EQ(c.errorLogs(), (std::vector<std::string>{"retr_fwinfo", "retr_therm", "retr_hwconf"}));
}

TEST_F(Collector, APanicReportOfTheLastDayIsKeptAsTextUnderItsOwnNameTwice)
{
    start(scenario(), false);
    auto c = collector();
    EXPECT_FALSE(c.collectPanicReports()) << "no report, no list";
    // A reply without an "ok" field counts as success; just an explicit false stops the test.
    ASSERT_TRUE(harness->control({{"op", "inject"}, {"type", "panic"}}).value("ok", true));
    const auto reports = c.collectPanicReports();
    ASSERT_TRUE(reports);
    ASSERT_EQ(reports->size(), 1u);
    const Log& report = (*reports)[0];
    ASSERT_EQ(report.name.rfind("panic_", 0), 0u);
    // Cuts off the six characters of "panic_", leaving the report's own file name.
    const std::string file = report.name.substr(6);
    // The name is put together from the id, the log's name and the file name once more. A report
    // called x would give C1_1718000000_panic_x_x.
    EXPECT_EQ(report.logFilePathComponent, std::string(kID) + "_panic_" + file + "_" + file);
    EXPECT_EQ(report.type, LogType::panic());
    EXPECT_NE(nlohmann::json::parse(report.data).at("text").get<std::string>().find("quiven-sim injected panic"),
              std::string::npos);
}

TEST_F(Collector, AScriptThatFailsGivesNoArchiveAndLeavesWhatItWrote)
{
    start(scenario(), false);
    // Writes output first and then fails, so the test shows that the exit status decides and not
    // the presence of a file.
    useScript("printf partial > \"$1\"; exit 1");
    platform::oslog::ScopedCapture log;
    auto c = collector();
    EXPECT_FALSE(c.collectHostCapture());
    EXPECT_TRUE(log.contains("failed to run host capture"));
    // The partial file stays where the script wrote it, although the collector returned nothing
    // for it.
    EXPECT_EQ(files(), std::set<std::string>{std::string(kID) + "_host.log.host_capture.tgz"});
}

TEST_F(Collector, ASaveThatCannotWriteNamesEveryLogButTheArchive)
{
    startWithRecords();
    auto c = collector();
    auto logs = c.collectLogs(pages({"hwconf"}));
    ASSERT_TRUE(find(logs, "host.log.host_capture"));
    // The logs are collected while the folder still exists. Then a file takes its place, so that
    // no path below it can be opened for writing.
    fs::remove_all(folder());
    TempFolder::writeFile(folder(), "a file where the folder was");
    platform::oslog::ScopedCapture log;
    // One failure does not end the save: each log that should be written is tried and named. The
    // archive is absent because saving skips it, not because it succeeded.
    EXPECT_EQ(c.saveLogs(logs), (std::vector<std::string>{"save_host.log.host_info", "save_host.log.host_oslog",
                                                          "save_host.log.host_faults", "save_hwconf"}));
    EXPECT_TRUE(log.contains("capture log hwconf data write failed: "));
}

TEST_F(Collector, AnIdThatIsNotOneFileNameGivesNoFile)
{
    start(scenario(), false);
    // The first id contains a path separator, so a file named after it would land in a subfolder;
    // the second begins with a dot.
    for (const std::string id : {"a/b_1718000000", ".hidden_1718000000"}) {
        SCOPED_TRACE(id);
        auto c = collector(kDorvex, id);
        EXPECT_FALSE(c.collectHostCapture());
        auto logs = c.collectControllerLogs(pages({"hwconf"}));
        // The page is still read from the device. The unusable id affects just the steps that
        // write files, so the failure appears under "save_" and not "retr_".
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(c.saveLogs(logs), std::vector<std::string>{"save_hwconf"});
        EXPECT_TRUE(files().empty());
    }
}

}  // namespace
