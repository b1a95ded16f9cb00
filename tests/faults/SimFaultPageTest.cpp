// The fault-management page (0xDE) of both device models as the stand-in serves it: injected
// faults, faulted containers and SSDs outside the pool show with the fields the device fills in,
// and go again with FM_REPAIR or the pool erase.
#include "StandIn.h"

#include "faults/FaultDataNSFault.h"
#include "faults/FaultQueries.h"
#include "faults/LogFaultManagement.h"

using namespace quiven;

namespace {

class FaultPage : public faulttest::StandIn {
protected:
    // A page that does not decode fails the test but still returns an empty dictionary. The
    // expectations in here are what tells that case from a page without faults.
    FaultDictionary faults(const std::string& fguid)
    {
        auto text = readPage(fguid, 0xDE);
        EXPECT_TRUE(text);
        auto page = json::decode<LogFaultManagement>(text.value_or(""));
        EXPECT_TRUE(page) << *text << ": " << (page ? "" : page.error().describe());
        // Every member the device wrote is a valid fault.
        EXPECT_EQ(page ? page->faults.size() : 0, nlohmann::json::parse(text.value_or("{}")).size());
        return page ? page->faults : FaultDictionary{};
    }
    // mguid names the one fault to repair, and null asks for all of them, as the tests below use
    // it. Returns the command's status, 0 for success.
    uint16_t repair(const std::string& fguid, const char* mguid)
    {
        return run(fguid, [&](uint32_t con, cmdtest::Result* r) { driver_cmd_reset_faults(con, 1, mguid, cmdtest::Result::cb, r); });
    }
    // Asks the simulator directly instead of reading a log page, so the container's state is
    // checked independently of the fault page. Without a matching device and container the result
    // is an empty text, which equals no state name.
    std::string containerState(const std::string& fguid, uint32_t nsid)
    {
        const auto state = harness->sim().state();
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                for (const auto& n : d["namespaces"])
                    if (n["nsid"] == nsid)
                        return n["state"];
        return "";
    }
};

}  // namespace

TEST_F(FaultPage, InjectedFaultShowsOnBothModelsAndRepairRemovesIt)
{
    start();
    for (const std::string& fguid : {dorvex, tessuk}) {
        SCOPED_TRACE(fguid);
        // Starting from an empty page, the single entry counted after the injection can only be
        // the injected one.
        EXPECT_TRUE(faults(fguid).empty());
        // Only the event and the FRU are given here; the time, visible, inject and the medium
        // priority expected below are filled in by the device.
        auto reply = inject(fguid, {{"fault", {{"event", "fan.stall"}, {"fru", "Fan2"}}}});
        ASSERT_EQ(reply.value("result", -1), 0) << reply.dump();
        const std::string mguid = reply["mguid"];

        const auto page = faults(fguid);
        ASSERT_EQ(page.size(), 1u);
        ASSERT_TRUE(page.count(mguid));  // filed under its mguid
        const FaultInfo& f = page.at(mguid);
        EXPECT_EQ(f.event, "fan.stall");
        EXPECT_EQ(f.mguid, mguid);
        EXPECT_EQ(f.fguid, fguid);
        EXPECT_TRUE(f.ts);
        EXPECT_EQ(f.inject, true);
        EXPECT_EQ(f.visible, true);
        EXPECT_EQ(f.prio, FaultPriority::medium);
        EXPECT_EQ(f.fru, "Fan2");
        EXPECT_TRUE(faultsForFRU(page, "Fan2"));
        EXPECT_FALSE(containsDeviceFault(page));

        // Given members stay as given.
        reply = inject(fguid, {{"fault", {{"event", "pwr.low"}, {"prio", "lo"}, {"visible", false}}}});
        ASSERT_EQ(reply.value("result", -1), 0);
        EXPECT_EQ(faults(fguid).at(reply["mguid"]).prio, FaultPriority::low);
        EXPECT_EQ(faults(fguid).at(reply["mguid"]).visible, false);

        // Two faults stand at this point, the fan's and the power one. A repair by mguid must take
        // the fan's alone and leave one entry, which the repair without an mguid then clears.
        EXPECT_EQ(repair(fguid, mguid.c_str()), 0);
        EXPECT_EQ(faults(fguid).count(mguid), 0u);
        EXPECT_EQ(faults(fguid).size(), 1u);
        EXPECT_EQ(repair(fguid, mguid.c_str()), 0x0004);  // no longer there: an invalid field
        EXPECT_EQ(repair(fguid, nullptr), 0);
        EXPECT_TRUE(faults(fguid).empty());
    }
}

TEST_F(FaultPage, FaultedContainerShowsItsDataAndComesBackOnlineWhenRepaired)
{
    start();
    // Copied before the injection: the nguid is compared later with the guid in the fault's data,
    // and the state shows that the container really started online.
    const auto before = harness->sim().state()["devices"][0]["namespaces"][0];
    ASSERT_EQ(before["state"], "NSC_ONLINE");
    auto reply = inject(dorvex, {{"nsid", 1}});
    ASSERT_EQ(reply.value("result", -1), 0) << reply.dump();
    EXPECT_EQ(containerState(dorvex, 1), "NSC_FAULTED");

    const auto page = faults(dorvex);
    EXPECT_TRUE(containsNamespaceFault(page));
    EXPECT_FALSE(containsDeviceFault(page));
    auto found = faultsForEvent(page, FaultEventName::ns_faulty);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    ASSERT_TRUE(found->front().data);
    // The record holds data as plain JSON, so its shape for this event is proved only by decoding
    // it into the event's own type.
    auto data = decodeAs<FaultDataNSFault>(*found->front().data);
    ASSERT_TRUE(data) << data.error().describe();
    EXPECT_EQ(data->nsid, 1u);
    EXPECT_EQ(data->guid, before["nguid"]);
    EXPECT_TRUE(data->type && data->dve && data->fsm && data->msg);

    // The device's values may be given; a container it does not have is refused.
    reply = inject(dorvex, {{"nsid", 3}, {"fault", {{"data", {{"msg", "parity lost"}}}}}});
    ASSERT_EQ(reply.value("result", -1), 0);
    // Looked up by the mguid of the latest reply, because the fault of container 1 is still on the
    // page as well.
    data = decodeAs<FaultDataNSFault>(*faults(dorvex).at(reply["mguid"]).data);
    EXPECT_EQ(data->nsid, 3u);
    EXPECT_EQ(data->msg, "parity lost");
    EXPECT_TRUE(inject(dorvex, {{"nsid", 99}}).contains("error"));

    // Repairs container 1 alone. Container 3 must stay faulted until the repair without an mguid,
    // which shows that a fault's repair reaches just its own container.
    EXPECT_EQ(repair(dorvex, found->front().mguid->c_str()), 0);
    EXPECT_EQ(containerState(dorvex, 1), "NSC_ONLINE");
    EXPECT_EQ(containerState(dorvex, 3), "NSC_FAULTED");
    EXPECT_EQ(repair(dorvex, nullptr), 0);
    EXPECT_EQ(containerState(dorvex, 3), "NSC_ONLINE");
    EXPECT_FALSE(containsNamespaceFault(faults(dorvex)));
}

TEST_F(FaultPage, SsdsOutsideThePoolShowUntilThePoolErase)
{
    start([](nlohmann::json& devices) {
        // The numbers turn into unit names, so 3 and 11 must show as SSD3 and SSD11. The portable
        // model gets a different list, which exposes a page served for the wrong device.
        devices[0]["orphanedSsds"] = {3, 11};
        devices[1]["orphanedSsds"] = {1};
    });
    // This page is read for the desktop model alone, so part and serial numbers are compared by
    // value there and only for presence on the other device.
    const auto units = nlohmann::json::parse(readPage(dorvex, 0xDF).value_or("{}"));
    for (const auto& [fguid, frus] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {dorvex, {"SSD3", "SSD11"}}, {tessuk, {"SSD1"}}}) {
        SCOPED_TRACE(fguid);
        const auto page = faults(fguid);
        ASSERT_EQ(page.size(), frus.size());
        for (const auto& fru : frus) {
            auto found = faultsForFRU(page, fru);
            ASSERT_TRUE(found) << fru;
            const FaultInfo& f = found->front();
            EXPECT_EQ(f.event, "ssd.orphan");
            EXPECT_EQ(f.fguid, fguid);
            EXPECT_EQ(f.visible, true);
            EXPECT_EQ(f.inject, false);
            EXPECT_TRUE(f.ts && f.prio && f.mguid);
            EXPECT_TRUE(f.pn && f.sn);
            if (fguid == dorvex) {  // the unit as the FRU page names it
                EXPECT_EQ(f.pn, units[fru]["pn"]);
                EXPECT_EQ(f.sn, units[fru]["sn"]);
            }
        }
        EXPECT_TRUE(containsFRUFault(page));
        // FM_REPAIR leaves them: the SSDs are still outside the pool.
        EXPECT_EQ(repair(fguid, nullptr), 0);
        EXPECT_EQ(faults(fguid).size(), frus.size());
        // run() waits for the command to complete and the page is read straight afterwards without
        // polling, so the faults must already be gone by then.
        EXPECT_EQ(run(fguid, [](uint32_t con, cmdtest::Result* r) { driver_cmd_start_pool_event(con, 1, 5, cmdtest::Result::cb, r); }), 0);
        EXPECT_TRUE(faults(fguid).empty());
    }
}
