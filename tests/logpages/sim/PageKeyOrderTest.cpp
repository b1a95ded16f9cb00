// Every JSON page of the controller's catalogue that the client decodes, read from the stand-in
// device as the device client reads it, has its keys in the order of the client's record: the
// record writes the page back with the same keys in the same order. The members of a map page
// (keyed by GUID, unit or job) are the device's own and are compared as a set.
#include "faults/LogFaultManagement.h"
#include "handoff/LogHandoff.h"
#include "logpages/ControllerLog.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogJob.h"
#include "logpages/LogNSInfo.h"
#include "logpages/LogPoolStats.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogProject.h"
#include "logpages/LogSpace.h"
#include "logpages/LogTherm.h"
#include "sim/server/Harness.h"
#include "StandInRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <functional>
#include <set>

using namespace quiven;

namespace {

// The page as the record writes it after reading it, in the page's own shape; none (and the
// reason) when the record does not decode it.
using Rewrite = std::function<std::optional<json::Value>(const std::string& text, std::string* why)>;

template <class T>
std::optional<json::Value> rewrite(const std::string& text, std::string* why, const char* nestedUnder = nullptr)
{
    auto r = json::decode<T>(text);
    if (!r) {
        *why = r.error().describe();
        return std::nullopt;
    }
    json::Value v = json::encodeValue(*r);
    return nestedUnder ? v.at(nestedUnder) : v;
}

// The project record keeps a project's Kelvora entries apart; the page lists them beside "id"
// and "flags", after them.
std::optional<json::Value> rewriteProjects(const std::string& text, std::string* why)
{
    auto v = rewrite<LogProject>(text, why, "projects");
    if (!v)
        return v;
    for (auto& [uuid, project] : v->items()) {
        json::Value flat = json::Value::object();
        for (auto& [key, member] : project.items())
            if (key != "kvinfos")
                flat[key] = member;
        const json::Value entries = project.value("kvinfos", json::Value::object());
        for (auto it = entries.begin(); it != entries.end(); ++it)
            flat[it.key()] = it.value();
        project = std::move(flat);
    }
    return v;
}

struct PageCase {
    uint8_t lid;
    Rewrite written;
    std::set<std::string> maps;  // paths of the objects whose members are the device's own keys
};

const std::vector<PageCase>& pageCases()
{
    using namespace std::placeholders;
    static const std::vector<PageCase> cases = {
        {0xC2, [](auto& t, auto* w) { return rewrite<LogFWInfo>(t, w); }, {}},
        {0xC9, [](auto& t, auto* w) { return rewrite<LogPoolStats>(t, w); }, {}},
        {0xCC, [](auto& t, auto* w) { return rewrite<LogTherm>(t, w); }, {}},
        {0xCE, [](auto& t, auto* w) { return rewrite<LogJob>(t, w, "jobs"); }, {"$", "$.*.info.devices"}},
        {0xD0, [](auto& t, auto* w) { return rewrite<LogNSInfo>(t, w, "nsinfos"); }, {"$"}},
        {0xD7, [](auto& t, auto* w) { return rewrite<LogHWConf>(t, w); }, {}},
        {0xD8, [](auto& t, auto* w) { return rewrite<LogPortInfo>(t, w, "portinfos"); }, {"$"}},
        {0xD9, [](auto& t, auto* w) { return rewrite<LogPortInfo>(t, w, "portinfos"); }, {"$"}},
        {0xDA, [](auto& t, auto* w) { return rewrite<LogSpace>(t, w); }, {}},
        {0xDE, [](auto& t, auto* w) { return rewrite<LogFaultManagement>(t, w, "faults"); }, {"$"}},
        {0xDF, [](auto& t, auto* w) { return rewrite<LogFRU>(t, w, "frus"); }, {"$"}},
        {0xEA, rewriteProjects, {"$"}},
        {0xEB, [](auto& t, auto* w) { return rewrite<LogBLEInfo>(t, w); }, {}},
    };
    return cases;
}

// A hand-over's log page, which the device client reads by the id its job names.
const PageCase kHandoffLog{0xF0, [](auto& t, auto* w) { return rewrite<LogHandoff>(t, w); }, {}};

std::vector<std::string> keysOf(const json::Value& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

std::string joined(const std::vector<std::string>& keys)
{
    std::string out;
    for (const auto& k : keys)
        out += (out.empty() ? "" : ", ") + k;
    return "[" + out + "]";
}

// Every object of the page against the same object as the record wrote it.
void expectSameOrder(const json::Value& page, const json::Value& written, const std::string& path,
                     const std::set<std::string>& maps, const std::string& where)
{
    if (page.is_array() && written.is_array()) {
        ASSERT_EQ(page.size(), written.size()) << where << " " << path;
        for (size_t i = 0; i < page.size(); ++i)
            expectSameOrder(page[i], written[i], path + "[]", maps, where);
        return;
    }
    if (!page.is_object() || !written.is_object())
        return;
    const bool map = maps.contains(path);
    std::vector<std::string> got = keysOf(page), want = keysOf(written);
    if (map) {
        std::ranges::sort(got);
        std::ranges::sort(want);
    }
    EXPECT_EQ(joined(got), joined(want)) << where << " " << path << (map ? " (members)" : " (keys in order)");
    for (auto it = page.begin(); it != page.end(); ++it)
        if (written.contains(it.key()))
            expectSameOrder(it.value(), written.at(it.key()), path + "." + (map ? "*" : it.key()), maps, where);
}

class PageKeyOrder : public ::testing::Test {
protected:
    // The default scenario with what the default leaves out: a second host on the desktop,
    // faults held in an order of their own (one of them a container's), an SSD outside the pool.
    sim::World world = [] {
        auto scenario = sim::loadScenario(sim::scenarioPath());
        scenario["hosts"].push_back({{"hostid", "other"}, {"hostname", "Other"}});
        auto& desk = scenario["devices"][0];
        desk["connections"].push_back({{"host", "other"}, {"port", 2}});
        desk["orphanedSsds"] = nlohmann::json::array({3});
        desk["faults"] = nlohmann::json::array(
            {{{"visible", true}, {"prio", "med"}, {"event", "fan.fail"}, {"fru", "Fan2"}, {"ts", "2024-05-01T10:04:30Z"},
              {"inject", true}, {"mguid", "11111111-2222-3333-4444-555555555555"}},
             {{"data", {{"msg", "gone"}, {"fsm", 0}, {"dve", 0}, {"type", 1}, {"guid", "G"}, {"nsid", 1}}},
              {"prio", "hi"}, {"event", "ns.faulty"}, {"visible", true}}});
        return *sim::World::fromJson(scenario, "SELF", "self");
    }();
    sim::LogPageCache cache;

    std::optional<std::string> read(sim::Device& d, uint8_t lid) { return standin::readPage(world, d, cache, lid); }

    void expectRecordOrder(sim::Device& d, const PageCase& c)
    {
        const std::string where = d.platform + " page " + fmt::format("0x{:02X}", c.lid);
        auto text = read(d, c.lid);
        if (!text)
            return;  // a page this model does not serve
        std::string why;
        auto written = c.written(*text, &why);
        ASSERT_TRUE(written) << where << ": " << why;
        expectSameOrder(json::Value::parse(*text), *written, "$", c.maps, where);
    }
};

}  // namespace

TEST_F(PageKeyOrder, EveryDecodedPageOfTheCatalogueHasTheRecordsOrder)
{
    // The table covers JSON pages of the catalogue only, and every page of it is served by one
    // model at least.
    std::set<uint8_t> served;
    for (const PageCase& c : pageCases()) {
        auto entry = ControllerLog::lookup(c.lid);
        ASSERT_TRUE(entry) << int(c.lid);
        EXPECT_EQ(entry->type, ControllerLogType::json) << entry->name;
        for (auto& d : world.devices)
            if (read(d, c.lid))
                served.insert(c.lid);
    }
    EXPECT_EQ(served.size(), pageCases().size());

    for (const ControllerLog& entry : ControllerLog::catalogue()) {
        auto c = std::ranges::find(pageCases(), entry.lid, &PageCase::lid);
        if (c == pageCases().end())
            continue;
        for (auto& d : world.devices)
            expectRecordOrder(d, *c);
    }
}

TEST_F(PageKeyOrder, AHandoverLogAndItsJobHaveTheRecordsOrder)
{
    sim::Device& d = world.devices[0];
    const sim::Controller& self = d.controllers.at(0);
    const sim::Controller& other = d.controllers.at(1);
    ASSERT_EQ(other.hostid, "other");
    // The host's document with its keys in an order of its own; the device completes it.
    nlohmann::ordered_json doc = {{"dst", {{"cntlid", other.cntlid}}},
                                  {"src", {{"hostname", "Self"}, {"cntlid", self.cntlid}}},
                                  {"arg", {{"time", "90s"}, {"type", "push"}}}};
    uint32_t job = 0;
    ASSERT_EQ(d.jobs.handoff(d, self, 0, d.namespaces.at(0).nsid, doc, &job), sim::nvme::kSuccess);
    auto jobs = json::decode<LogJob>(read(d, 0xCE).value_or(""));
    ASSERT_TRUE(jobs);
    std::optional<int64_t> lid;
    for (const auto& [key, info] : jobs->jobs)
        if (info.jobid == job)
            lid = info.log;
    ASSERT_TRUE(lid);
    const PageCase log{static_cast<uint8_t>(*lid), kHandoffLog.written, {}};
    ASSERT_TRUE(read(d, log.lid));
    expectRecordOrder(d, log);
    expectRecordOrder(d, *std::ranges::find(pageCases(), 0xCE, &PageCase::lid));
}
