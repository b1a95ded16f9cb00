/*
 * Builds the report in two passes over the world. The constructor of Report settles which bus each
 * direct connection sits on and keeps that in busOf_; document then writes one entry per bus with
 * its devices, recursing through the chains. Both passes find direct connections through the same
 * method, so each lookup in busOf_ succeeds. Report holds references and pointers into the world,
 * which must therefore stay unchanged while it lives.
 */
#include "sim/model/ThunderboltReport.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace sim {

using nlohmann::json;

namespace {

constexpr const char* kVendor = "quiven";
constexpr const char* kHostVendor = "quiven-sim";

json receptacleTag(bool connected, const std::string& speed)
{
    return {{"current_speed_key", speed},
            {"receptacle_status_key", connected ? "receptacle_connected" : "receptacle_no_devices"}};
}

class Report {
public:
    Report(const World& world, const Host& host) : world_(world), host_(host) { assignBuses(); }

    json document() const
    {
        json buses = json::array();
        for (const auto& bus : host_.thunderbolt.buses)
            buses.push_back(busEntry(bus));
        return {{"SPThunderboltDataType", buses}};
    }

private:
    // The bus of each connection cabled directly to the host: its own, else the host's first
    // bus that no connection names or took before it, else the first bus.
    void assignBuses()
    {
        // Buses named outright are gathered first, over all devices, so that a connection without
        // a name does not take one that a later device claims.
        std::set<std::string> taken;
        for (const auto& d : world_.devices)
            for (const auto& c : directConnections(d))
                if (!c.get().cabling.bus.empty())
                    taken.insert(c.get().cabling.bus);
        for (const auto& d : world_.devices)
            for (const auto& c : directConnections(d)) {
                // Once a free bus is found, bus is no longer empty and the rest of the loop does
                // nothing. With buses A and B and three connections, of which only the second
                // names a bus, A, the first gets B and the third falls back to A, since both are
                // taken by then.
                std::string bus = c.get().cabling.bus;
                for (const auto& b : host_.thunderbolt.buses)
                    if (bus.empty() && !taken.count(b.name))
                        bus = b.name;
                if (bus.empty() && !host_.thunderbolt.buses.empty())
                    bus = host_.thunderbolt.buses.front().name;
                taken.insert(bus);
                busOf_[&c.get()] = bus;
            }
    }

    std::vector<std::reference_wrapper<const Controller>> directConnections(const Device& d) const
    {
        std::vector<std::reference_wrapper<const Controller>> out;
        // An unplugged device yields no connections, so it neither takes a bus nor appears under
        // one.
        if (!d.plugged)
            return out;
        for (const auto& c : d.controllers)
            if (c.hostid == host_.hostid && c.cabling.via.empty())
                out.push_back(std::cref(c));
        return out;
    }

    json busEntry(const ThunderboltBus& bus) const
    {
        json items = json::array();
        // A device with two direct connections to this host appears once for each, on the bus that
        // connection was given.
        for (const auto& d : world_.devices)
            for (const auto& c : directConnections(d))
                if (busOf_.at(&c.get()) == bus.name)
                    items.push_back(deviceEntry(d, c.get()));
        json entry = {{"_name", bus.name},
                      {"device_name_key", host_.hostname},
                      {"vendor_name_key", kHostVendor},
                      {"domain_uuid_key", bus.domainUUID},
                      {"receptacle_1_tag", receptacleTag(!items.empty(), ConnectionCabling::kFullSpeed)}};
        if (!items.empty())
            entry["_items"] = std::move(items);
        return entry;
    }

    json deviceEntry(const Device& d, const Controller& c) const
    {
        // The set starts with the device itself and lasts for this one entry: a ring of chained
        // connections comes to an end, while the same device can still be listed under another
        // bus.
        std::set<std::string> seen{d.fguid};
        json beneath = beneathEntries(d, seen);
        // What the cabling states about the second receptacle wins over what the chain shows.
        // Without it the receptacle counts as connected when something hangs beneath the device,
        // at full speed. This has to be read before beneath is moved into the entry.
        const bool connected = d.cabling.receptacle2 ? d.cabling.receptacle2->connected : !beneath.empty();
        const std::string speed = d.cabling.receptacle2 ? d.cabling.receptacle2->speed : ConnectionCabling::kFullSpeed;
        json entry = {{"_name", thunderboltName(d)},
                      {"device_name_key", d.name},
                      {"vendor_name_key", kVendor},
                      {"receptacle_2_tag", receptacleTag(connected, speed)},
                      {"receptacle_upstream_ambiguous_tag", receptacleTag(true, c.cabling.speed)}};
        if (!beneath.empty())
            entry["_items"] = std::move(beneath);
        return entry;
    }

    // The devices of this host chained behind d (each with what is chained behind it), then the
    // host bus a cable from d is looped back into.
    json beneathEntries(const Device& d, std::set<std::string>& seen) const
    {
        json out = json::array();
        for (const auto& other : world_.devices) {
            if (!other.plugged || seen.count(other.fguid))
                continue;
            for (const auto& c : other.controllers) {
                if (c.hostid != host_.hostid || c.cabling.via != d.fguid)
                    continue;
                // Marked before the recursion, so that a chain leading back to this device stops
                // there.
                seen.insert(other.fguid);
                json entry = {{"_name", thunderboltName(other)},
                              {"device_name_key", other.name},
                              {"vendor_name_key", kVendor},
                              {"receptacle_upstream_ambiguous_tag", receptacleTag(true, c.cabling.speed)}};
                json deeper = beneathEntries(other, seen);
                if (!deeper.empty())
                    entry["_items"] = std::move(deeper);
                out.push_back(std::move(entry));
                // One entry is enough, even if the device has several connections via d.
                break;
            }
        }
        // The looped-back bus may belong to another host, so the entry carries that host's name.
        // An unknown host or bus adds nothing.
        if (d.cabling.loop)
            if (const Host* h = world_.host(d.cabling.loop->host))
                if (const ThunderboltBus* b = h->thunderbolt.bus(d.cabling.loop->bus))
                    out.push_back({{"_name", b->name},
                                   {"device_name_key", h->hostname},
                                   {"vendor_name_key", kHostVendor},
                                   {"domain_uuid_key", b->domainUUID}});
        return out;
    }

    const World& world_;
    const Host& host_;
    std::map<const Controller*, std::string> busOf_;
};

}  // namespace

std::string thunderboltName(const Device& d) { return d.platform == "quiven-tessuk" ? "Tessuk" : "Dorvex"; }

json thunderboltReport(const World& world, const std::string& hostid)
{
    const Host* host = world.host(hostid);
    if (!host)
        return {{"SPThunderboltDataType", json::array()}};
    return Report(world, *host).document();
}

}  // namespace sim
