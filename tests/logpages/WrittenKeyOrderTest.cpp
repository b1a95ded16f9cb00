// Readers of a saved capture and golden files rely on the order of the keys: every record writes
// its keys in the order it declares them, whatever the order of the page it was read from, and a
// page in that order comes back byte for byte. The expected texts are in fixtures/written.
#include "logpages/JobInfo.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogHost.h"
#include "logpages/LogNSInfo.h"
#include "logpages/LogOSLog.h"
#include "logpages/LogPoolStats.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogProject.h"
#include "logpages/LogSpace.h"
#include "logpages/LogText.h"
#include "logpages/LogTherm.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// A fixture text without the line break that ends the file.
std::string writtenText(const std::string& name)
{
    std::string text = test::fixtureText("written/" + name);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The same members with the keys of every object in reverse order.
json::Value reversed(const json::Value& v)
{
    if (v.is_array()) {
        json::Value out = json::Value::array();
        for (const auto& e : v)
            out.push_back(reversed(e));
        return out;
    }
    if (!v.is_object())
        return v;
    json::Value out = json::Value::object();
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        out[it.key()] = reversed(it.value());
    return out;
}

template <class T>
std::string rewritten(const std::string& page)
{
    auto r = json::decode<T>(page);
    return r ? json::encode(*r) : "does not decode: " + r.error().describe();
}

struct WrittenCase {
    const char* page;     // keys in the record's order
    const char* written;  // what the record writes after reading the page
    std::string (*rewrite)(const std::string&);
};

}  // namespace

TEST(WrittenKeyOrder, RecordsWriteTheirKeysInTheirOwnOrder)
{
    const WrittenCase cases[] = {
        {"ports.page.json", "ports.json", rewritten<LogPortInfo>},
        {"host.json", "host.json", rewritten<LogHost>},
        {"fwinfo.json", "fwinfo.json", rewritten<LogFWInfo>},
        {"therm.json", "therm.json", rewritten<LogTherm>},
        {"space.json", "space.json", rewritten<LogSpace>},
        {"pool_stats.json", "pool_stats.json", rewritten<LogPoolStats>},
        {"oslog.json", "oslog.json", rewritten<LogOSLog>},
        {"nsinfo.page.json", "nsinfo.json", rewritten<LogNSInfo>},
        {"ble.json", "ble.json", rewritten<LogBLEInfo>},
        {"hwconf.json", "hwconf.json", rewritten<LogHWConf>},
        {"fru.page.json", "fru.json", rewritten<LogFRU>},
        {"project.page.json", "project.json", rewritten<LogProject>},
        {"text.json", "text.json", rewritten<LogText>},
    };
    for (const auto& c : cases) {
        const std::string page = writtenText(c.page);
        const std::string expected = writtenText(c.written);
        EXPECT_EQ(c.rewrite(page), expected) << c.page;
        EXPECT_EQ(c.rewrite(reversed(json::Value::parse(page)).dump()), expected) << c.page << ", keys reversed";
    }
}

TEST(WrittenKeyOrder, UntypedDetailsKeepTheOrderOfThePage)
{
    const char* details = R"({"zeta":1,"alpha":{"y":[{"k2":"v","k1":2}],"b":null},"mid":"m"})";
    auto job = json::decode<JobInfo>(std::string(R"({"name": "fu", "info": )") + details + "}");
    ASSERT_TRUE(job && job->info) << (job ? "no details" : job.error().describe());
    EXPECT_EQ(job->info->encodeText().value(), details);
    EXPECT_EQ(json::encodeValue(*job->info).dump(), details);
}
