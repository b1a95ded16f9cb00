// The container queries over the containers, disks, volumes and port pages the stand-in
// reports: the name check, the kind of the volumes, the hosts, takeable, busy, attached,
// ejectable, mountable and read-only, and each query's answer and line for what is missing.
#include "PassFixture.h"

#include "driver/DriverInterface.h"
#include "json/Json.h"
#include "logpages/LogNSInfo.h"
#include "logpages/LogPortInfo.h"
#include "platform/diskarbitration/DiskArbitration.h"

#include <fmt/format.h>

using quiven::CtlrPortDriverPrefix;
using quiven::DriverClient;
using quiven::DriverError;
using quiven::StorageBusyState;
using nlohmann::json;

namespace {

// A container without a password. An attached one is held by this host alone, the other by no
// host.
json ns(const char* name, bool attached, json volumes = json::array())
{
    return {{"name", name}, {"size", 1000000000000}, {"lbaf", 0}, {"pwd", 0},
            {"attached", attached ? json::array({"self"}) : json::array()}, {"volumes", std::move(volumes)}};
}
json vol(const char* name, const char* kind) { return {{"name", name}, {"kind", kind}}; }

class ContainerQueries : public PassFixture {
protected:
    // The container's GUID, by its name on the device.
    std::string nguid(const std::string& name, const std::string& fguid = kDorvex)
    {
        // Kept in a named const, so that the loops walk a living document and a lookup cannot add
        // keys to it.
        const json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                for (const auto& n : d["namespaces"])
                    if (n["name"] == name)
                        return n["nguid"];
        // The failure does not stop the test: the caller goes on with an empty id, and further
        // checks may fail after this one.
        ADD_FAILURE() << "no container " << name;
        return {};
    }
    // Waits until the container's storage device holds that many volumes.
    bool volumesCome(const std::string& nguid, size_t count)
    {
        // Volumes reach the client some time after the start, so this polls. The maps are read
        // inside onQueue because they are the client's own state, and no iterator leaves the
        // block. A device or container not there yet counts as not ready, and the number must
        // match exactly.
        return eventually([&] {
            return onQueue([&] {
                auto device = client->connectedDevicesPrivate().find(kDorvex);
                if (device == client->connectedDevicesPrivate().end())
                    return false;
                auto it = device->second->storageDevices().find(nguid);
                return it != device->second->storageDevices().end() && it->second->volumes().size() == count;
            });
        });
    }
    // The next read of the page answers the document instead.
    void injectPage(const std::string& fguid, int lid, const json& page)
    {
        // The client sees the document when it reads the page, so the callers follow this with
        // refreshAndWait before they query.
        harness->control({{"op", "inject"}, {"type", "page"}, {"device", fguid}, {"lid", lid}, {"text", page.dump()}});
    }
    // Unmounts the volume through a DiskArbitration session of the test's own.
    static bool unmount(const std::string& bsd)
    {
        namespace da = platform::diskarbitration;
        // The answer is delivered on this queue, which leaves the calling thread free to block on
        // the future.
        platform::dispatch::Queue queue("test.driverclient.da");
        da::DASessionRef session = da::DASessionCreate(nullptr);
        if (!session)
            return false;
        da::DASessionSetDispatchQueue(session, queue);
        da::DADiskRef disk = da::DADiskCreateFromBSDName(nullptr, session, bsd.c_str());
        if (!disk)
            return false;
        std::promise<bool> done;
        da::DADiskUnmount(
            disk, da::kDADiskUnmountOptionDefault,
            [](da::DADiskRef, da::DADissenterRef dissenter, void* context) {
                // DiskArbitration passes no dissenter when the unmount succeeded, so null becomes
                // true.
                static_cast<std::promise<bool>*>(context)->set_value(!dissenter);
            },
            &done);
        auto future = done.get_future();
        // The && keeps get() from being called after a timeout, where it would block.
        bool ok = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready && future.get();
        // The order matters. The session leaves the queue first, so no new callback is put on it,
        // and the empty block then waits for those already there, which hold the address of the
        // local promise.
        da::DASessionSetDispatchQueue(session, std::nullopt);
        queue.sync([] {});
        return ok;
    }
    static json twoHosts(bool hostIdReadable)
    {
        // This host takes ports 1 and 2, host-b port 3 and host-c port 4. Projects, at index 0, is
        // held by all three hosts; Archive, at index 2, by this host alone; Finance by none. With
        // hostIdReadable false the driver does not give out this host's id.
        return scenario([hostIdReadable](json& s) {
            s["hosts"].push_back({{"hostid", "host-b"}, {"hostname", "Bravo"}, {"hostdrv", "quiven-linux-2.0"}});
            s["hosts"].push_back({{"hostid", "host-c"}, {"hostname", "Charlie"}});
            auto& d = s["devices"][0];
            d["connections"] = json::array({{{"host", "self"}, {"port", 1}},
                                            {{"host", "self"}, {"port", 2}},
                                            {{"host", "host-b"}, {"port", 3}},
                                            {{"host", "host-c"}, {"port", 4}}});
            d["namespaces"][0]["attached"] = json::array({"self", "host-b", "host-c"});
            d["namespaces"][2]["attached"] = json::array({"self"});
            if (!hostIdReadable)
                s["kext"] = {{"hostid", false}};
        });
    }
    // The device's container page as the client holds it, in page form.
    json containerPage(const std::string& fguid)
    {
        json page = json::object();
        // value() throws when the client holds no container page, so a refresh has to come before
        // this call.
        const auto records = client->getNSInfoForDevice(fguid).value();
        for (const auto& [guid, record] : records.nsinfos)
            page[guid] = json::parse(quiven::json::encode(record));
        return page;
    }
};

TEST_F(ContainerQueries, TheNameCheck)
{
    start(scenario([](json& s) { s["devices"][0]["namespaces"].push_back(ns("Big Data", false)); }), false);
    const std::string e63 = std::string(61, 'e') + "\xC3\xA9";  // 63 bytes, 62 characters
    ASSERT_EQ(e63.size(), 63u);
    // Both names have 62 characters and differ only in bytes: 61 + 2 = 63 against 60 + 4 = 64. A
    // check that counted characters would treat them alike.
    const std::string e64 = std::string(60, 'e') + "\xC3\xA9\xC3\xA9";  // 64 bytes, 62 characters
    // Without the container page every name that fits passes.
    EXPECT_FALSE(client->checkContainerName(kDorvex, "Projects"));
    EXPECT_FALSE(client->checkContainerName(kDorvex, e63));
    // A device the client does not know is no reason to refuse a name either.
    EXPECT_FALSE(client->checkContainerName(kUnknown, "Projects"));
    // From here on the client has the container names, and duplicates can be found.
    ASSERT_FALSE(refreshAndWait(kDorvex));

    struct Case {
        const char* what;
        std::string name;
        std::optional<DriverError> expected;
    };
    // The length is judged first and on the name as given: "Projects" with 60 blanks is 68 bytes
    // and fails for length, though trimmed it would be a duplicate. The duplicate check uses the
    // cleaned name, and its error carries that form. When adding rows, note that a hex escape
    // swallows any hex digit that follows it; 'P' and 'j' are none.
    const std::vector<Case> cases = {
        {"63 bytes", e63, std::nullopt},
        {"64 bytes", e64, DriverError::containerNameLen(e64)},
        {"too long and a duplicate", "Projects" + std::string(60, ' '),
         DriverError::containerNameLen("Projects" + std::string(60, ' '))},
        {"leading blanks and control bytes", " \t\x01Projects", DriverError::containerNameDup("Projects")},
        {"control bytes inside", "Pro\x02jects", DriverError::containerNameDup("Projects")},
        {"doubled inner spaces", "Big   Data", DriverError::containerNameDup("Big Data")},
        {"trailing spaces", "Archive  ", DriverError::containerNameDup("Archive")},
        {"a container not attached here", "Finance", DriverError::containerNameDup("Finance")},
        {"letter case", "projects", std::nullopt},
        {"a new name", "Holidays", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(client->checkContainerName(kDorvex, c.name), c.expected);
    }
    // The check reads no page itself.
    harness->requests().clear();
    // The answer is of no interest here. The list of requests is not filtered, so a request from
    // anywhere else would fail the next check as well.
    client->checkContainerName(kDorvex, "Projects");
    EXPECT_TRUE(harness->requests().all().empty());
}

TEST_F(ContainerQueries, TheKindOfTheVolumes)
{
    start(scenario([](json& s) {
              s["devices"][0]["namespaces"] = json::array({
                  ns("TwoApfs", true, json::array({vol("A1", "apfs"), vol("A2", "apfs")})),
                  ns("ApfsHfs", true, json::array({vol("B1", "apfs"), vol("B2", "hfs")})),
                  ns("ApfsMsdos", true, json::array({vol("C1", "apfs"), vol("C2", "msdos")})),
                  // A container's only volume carries its name: the device client names the container
                  // after its only volume.
                  ns("Msdos", true, json::array({vol("Msdos", "msdos")})),
                  ns("Exfat", true, json::array({vol("Exfat", "exfat")})),
                  ns("Empty", true),
                  ns("Away", false, json::array({vol("F1", "apfs")})),
              });
          }),
          false);
    // The volumes must have arrived, or a container that should be "Mix" could still be judged by
    // its first volume. Empty has none to wait for, and Away is not attached here.
    for (auto [name, count] : std::vector<std::pair<const char*, size_t>>{
             {"TwoApfs", 2}, {"ApfsHfs", 2}, {"ApfsMsdos", 2}, {"Msdos", 1}, {"Exfat", 1}})
        ASSERT_TRUE(volumesCome(nguid(name), count)) << name;
    // The container not attached here has its storage device once the container page is read.
    ASSERT_FALSE(refreshAndWait(kDorvex));

    // Three answers must be kept apart: "Raw" for an attached container without volumes, the empty
    // text for one that is not attached here, and nullopt for a volume of a kind without a name,
    // as with msdos. Two volumes of one kind give that kind, and two different ones give "Mix".
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"TwoApfs", "APFS"}, {"ApfsHfs", "Mix"}, {"ApfsMsdos", "Mix"}, {"Msdos", std::nullopt},
        {"Exfat", "ExFAT"},  {"Empty", "Raw"},   {"Away", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(client->getTypeForContainer(kDorvex, nguid(name)), expected) << name;
    // Being attached does not depend on volumes: Empty has none and still has a disk.
    EXPECT_TRUE(client->isContainerAttached(kDorvex, nguid("Empty")));
    EXPECT_FALSE(client->isContainerAttached(kDorvex, nguid("Away")));
    EXPECT_TRUE(client->getDiskIDForContainer(kDorvex, nguid("Empty")).starts_with("disk"));
    // The scenario gives Away a volume, but without an attachment there is no disk on this host.
    EXPECT_EQ(client->getDiskIDForContainer(kDorvex, nguid("Away")), "");
    // Mounted volumes: ejectable, not mountable; none at all: neither.
    EXPECT_TRUE(client->isContainerEjectable(kDorvex, nguid("TwoApfs")));
    EXPECT_FALSE(client->isContainerMountable(kDorvex, nguid("TwoApfs")));
    EXPECT_FALSE(client->isContainerEjectable(kDorvex, nguid("Empty")));
    EXPECT_FALSE(client->isContainerMountable(kDorvex, nguid("Empty")));
    // The volume is the second slice of the container's disk, so "disk4" would become "disk4s2".
    // Msdos has a single volume, so unmounting this one leaves none mounted.
    ASSERT_TRUE(unmount(client->getDiskIDForContainer(kDorvex, nguid("Msdos")) + "s2"));
    // The client hears of the unmount later, hence the polling. Once it reports mountable,
    // ejectable must already have turned false, so the next check does not poll.
    ASSERT_TRUE(eventually([&] { return client->isContainerMountable(kDorvex, nguid("Msdos")); }));
    EXPECT_FALSE(client->isContainerEjectable(kDorvex, nguid("Msdos")));
}

// Every query's answer and line when the device, or the container, is missing.
TEST_F(ContainerQueries, WhatIsMissingGivesTheNeutralAnswerAndItsLine)
{
    start(scenario(), false);
    const std::string projects = nguid("Projects");
    // Answers of different types are turned into text, so that one loop can compare them all with
    // neutral.
    struct Query {
        const char* name;
        bool shortLines;
        std::function<std::string(const DriverClient&, const std::string&, const std::string&)> answer;
        std::string neutral;
    };
    auto text = [](bool b) { return std::string(b ? "true" : "false"); };
    // Two neutral answers stand out: a missing container counts as takeable, and its type is "Raw"
    // and not nullopt, which the lambda would show as "none".
    const std::vector<Query> queries = {
        {"getNSInfoForContainer", false,
         [](auto& c, auto& f, auto& n) { return std::string(c.getNSInfoForContainer(f, n) ? "record" : "none"); },
         "none"},
        {"getTypeForContainer", false, [](auto& c, auto& f, auto& n) { return c.getTypeForContainer(f, n).value_or("none"); },
         "Raw"},
        {"getDiskIDForContainer", false, [](auto& c, auto& f, auto& n) { return c.getDiskIDForContainer(f, n); }, ""},
        {"getHostsForContainer", false,
         [](auto& c, auto& f, auto& n) { return std::to_string(c.getHostsForContainer(f, n).size()); }, "0"},
        {"isContainerTakeable", false, [text](auto& c, auto& f, auto& n) { return text(c.isContainerTakeable(f, n)); },
         "true"},
        {"isContainerAttached", false, [text](auto& c, auto& f, auto& n) { return text(c.isContainerAttached(f, n)); },
         "false"},
        {"isContainerBusy", false,
         [](auto& c, auto& f, auto& n) { return std::to_string(int(c.isContainerBusy(f, n))); }, "0"},
        {"isContainerEjectable", true,
         [text](auto& c, auto& f, auto& n) { return text(c.isContainerEjectable(f, n)); }, "false"},
        {"isContainerMountable", true,
         [text](auto& c, auto& f, auto& n) { return text(c.isContainerMountable(f, n)); }, "false"},
        {"isContainerReadOnly", true,
         [text](auto& c, auto& f, auto& n) { return text(c.isContainerReadOnly(f, n)); }, "false"},
    };
    // None of the device's containers has this id, so the device is found and it is the container
    // lookup that misses.
    const char* noContainer = "5A10C3E2D4B600FF0000000000000000";
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        // Only one thing is missing at a time: here the device, with a real container's id, and
        // further down the container, on a real device.
        EXPECT_EQ(q.answer(*client, kUnknown, projects), q.neutral);
        // For isContainerBusy this looks for "isContainerBusy: no attached device with fguid ...";
        // for isContainerReadOnly the word "attached" is left out.
        EXPECT_TRUE(logged(fmt::format("{}: no {}device with fguid {}", q.name, q.shortLines ? "" : "attached ", kUnknown)));
        EXPECT_EQ(q.answer(*client, kDorvex, noContainer), q.neutral);
        EXPECT_TRUE(
            logged(fmt::format("{}: no {}container with nguid {}", q.name, q.shortLines ? "" : "attached ", noContainer)));
    }
    // A device client without its port page has no hosts.
    EXPECT_TRUE(client->getHostsForContainer(kDorvex, projects).empty());
    EXPECT_TRUE(logged("getHostsForContainer: no info available"));
}

TEST_F(ContainerQueries, BusyAndReadOnly)
{
    start(scenario(), false);
    ASSERT_FALSE(refreshAndWait(kDorvex));
    const std::string projects = nguid("Projects"), archive = nguid("Archive");
    // The state is set on the driver queue, where the storage devices belong. onQueue hands back
    // what its block returns, and the 0 is not used.
    onQueue([&] {
        client->connectedDevicesPrivate().at(kDorvex)->storageDevices().at(projects)->setBusyState(
            StorageBusyState::detaching);
        return 0;
    });
    EXPECT_EQ(client->isContainerBusy(kDorvex, projects), StorageBusyState::detaching);
    // The busy state belongs to one container; its neighbour on the same device stays idle.
    EXPECT_EQ(client->isContainerBusy(kDorvex, archive), StorageBusyState::idle);

    // The container page with each container's `ro` as the row gives it.
    const std::vector<std::pair<std::string, std::optional<int>>> rows = {
        {nguid("Projects"), std::nullopt}, {nguid("Finance"), 0}, {nguid("Archive"), 1}, {nguid("Scratch"), 2}};
    // Built from the records the client already holds, so the injected page differs from the
    // reported one in `ro` alone. The refresh above is what makes those records available.
    json page = containerPage(kDorvex);
    for (const auto& [guid, ro] : rows) {
        if (ro)
            page[guid]["ro"] = *ro;
        else
            page[guid].erase("ro");
    }
    injectPage(kDorvex, 0xD0, page);
    ASSERT_FALSE(refreshAndWait(kDorvex));
    // A missing `ro` counts as 0 and so as writable. Any other number than 0 means read-only,
    // which is why there is a row with 2 beside the one with 1.
    for (const auto& [guid, ro] : rows)
        EXPECT_EQ(client->isContainerReadOnly(kDorvex, guid), ro.value_or(0) != 0) << guid;
}

using Hosts = std::map<std::string, std::string>;

// Hosts as the stand-in's port page reports them: this host on two ports is one entry, a host
// of another driver family is left out on request, and this host on request.
TEST_F(ContainerQueries, TheHostsOfAContainer)
{
    const std::string self = platform::iokit::defaultHostId();
    start(twoHosts(true), false);
    ASSERT_FALSE(refreshAndWait(kDorvex));
    const std::string projects = nguid("Projects"), archive = nguid("Archive"), finance = nguid("Finance");
    auto ports = client->getCtlrPortInfoForDevice(kDorvex);
    ASSERT_TRUE(ports);
    // These two driver names are what the prefixes in the calls below are matched against.
    EXPECT_EQ(ports->portinfos.at("tb1").hostdrv, "quiven-macOS");
    EXPECT_EQ(ports->portinfos.at("tb3").hostdrv, "quiven-linux-2.0");
    EXPECT_EQ(client->getHostsForContainer(kDorvex, projects),
              (Hosts{{self, ports->portinfos.at("tb1").hostname.value()}, {"host-b", "Bravo"}, {"host-c", "Charlie"}}));
    // The true leaves out this host and the linux prefix leaves out host-b, so Charlie alone
    // remains.
    EXPECT_EQ(client->getHostsForContainer(kDorvex, projects, true, {CtlrPortDriverPrefix::linux}),
              (Hosts{{"host-c", "Charlie"}}));
    // This host is not left out by the flag, but its driver is a macOS one and the prefix removes
    // it. Charlie goes as well, so a host the scenario gives no hostdrv is reported as macOS too.
    EXPECT_EQ(client->getHostsForContainer(kDorvex, projects, false, {CtlrPortDriverPrefix::macOS}),
              (Hosts{{"host-b", "Bravo"}}));
    EXPECT_TRUE(client->getHostsForContainer(kDorvex, finance).empty());
    // Takeable: held by no host, or by this one only.
    EXPECT_FALSE(client->isContainerTakeable(kDorvex, projects));
    EXPECT_TRUE(client->isContainerTakeable(kDorvex, archive));
    EXPECT_TRUE(client->isContainerTakeable(kDorvex, finance));
}

// A driver that does not tell this host its id: this host's ports stay in, and a container
// attached anywhere is not takeable.
TEST_F(ContainerQueries, WithoutThisHostsIdItsPortsStayIn)
{
    start(twoHosts(false), false);
    ASSERT_FALSE(refreshAndWait(kDorvex));
    // The call asks for this host to be left out, yet all three remain, because the client cannot
    // tell which of them it is.
    Hosts hosts = client->getHostsForContainer(kDorvex, nguid("Projects"), true);
    EXPECT_EQ(hosts.size(), 3u);
    EXPECT_TRUE(hosts.count(platform::iokit::defaultHostId()));
    // Archive is held by this host alone and is takeable when the id is known. Here its holder
    // cannot be recognised and counts as a foreign one. Finance has no holder, so no id is needed.
    EXPECT_FALSE(client->isContainerTakeable(kDorvex, nguid("Archive")));
    EXPECT_TRUE(client->isContainerTakeable(kDorvex, nguid("Finance")));
}

// The port rules on a port page the stand-in does not produce on its own.
TEST_F(ContainerQueries, HostPortRules)
{
    start(scenario([](json& s) {
              for (const char* id : {"host-b", "host-c", "host-d"})
                  s["hosts"].push_back({{"hostid", id}});
              auto& d = s["devices"][0];
              // Projects is attached to all four connections, so the controller ids 1 to 4 on the
              // page below match it, and what decides is the rest of each port's entry.
              d["connections"] = json::array({{{"host", "self"}, {"port", 1}},
                                              {{"host", "host-b"}, {"port", 2}},
                                              {{"host", "host-c"}, {"port", 3}},
                                              {{"host", "host-d"}, {"port", 4}}});
              d["namespaces"][0]["attached"] = json::array({"self", "host-b", "host-c", "host-d"});
          }),
          false);
    injectPage(kDorvex, 0xD9,
               {{"tb1", {{"cntlid", 1}, {"hostid", "self-id"}, {"hostname", "Self"}, {"state", "PS_QRUN"}}},
                // No state: counted.
                {"tb2", {{"cntlid", 2}, {"hostid", "host-b"}, {"hostname", "Bravo"}}},
                // No host name: counted with the empty name.
                {"tb3", {{"cntlid", 3}, {"hostid", "host-c"}, {"state", "PS_QRUN"}, {"loop", false}}},
                // Not running, or a loop: never counted.
                {"tb4", {{"cntlid", 4}, {"hostid", "host-d"}, {"hostname", "Delta"}, {"state", "PS_LINK"}}},
                {"tb5", {{"cntlid", 4}, {"hostid", "host-e"}, {"hostname", "Echo"}, {"state", "PS_QRUN"}, {"loop", true}}},
                // No controller id or no host id: nothing to match.
                {"tb6", {{"hostid", "host-f"}, {"state", "PS_QRUN"}}},
                {"tb7", {{"cntlid", 1}, {"state", "PS_QRUN"}}}});
    ASSERT_FALSE(refreshAndWait(kDorvex));
    // Three of the seven ports remain. The ids and names are those of the injected page, which is
    // why this host appears as "self-id".
    EXPECT_EQ(client->getHostsForContainer(kDorvex, nguid("Projects")),
              (std::map<std::string, std::string>{{"self-id", "Self"}, {"host-b", "Bravo"}, {"host-c", ""}}));
}

}  // namespace
