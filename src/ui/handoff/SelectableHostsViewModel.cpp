/*
 * Keeps the ticks of the hosts and of the "All Hosts" row. The two set operations change a copy of
 * the list, publish it whole and then report, so the ids handed to the callback are worked out
 * from the list just published.
 */
#include "ui/handoff/SelectableHostsViewModel.h"

#include "foundation/L10n.h"

namespace quiven {

namespace {

// The map is sorted by host id, and so are the rows: entries "b" and "a" give the rows a, b.
std::vector<SelectableHostsViewModel::Host> rowsOf(const std::map<std::string, std::string>& hosts)
{
    std::vector<SelectableHostsViewModel::Host> rows;
    rows.reserve(hosts.size());
    for (const auto& [hostId, name] : hosts)
        rows.push_back({QUuid::createUuid(), hostId, name, false});
    return rows;
}

}  // namespace

SelectableHostsViewModel::SelectableHostsViewModel(const std::map<std::string, std::string>& hosts,
                                                   ShareStatusChanged onShareStatusChanged)
    : allHosts_(Host{QUuid::createUuid(), kAllHostsId, L10n::text("ALL_HOSTS_ITEM_TITLE", "All Hosts", ""), false}),
      hosts_(rowsOf(hosts)),
      onShareStatusChanged_(std::move(onShareStatusChanged))
{
}

// Called once for each value, it splits the hosts into two lists with every row in exactly one of
// them.
std::vector<std::string> SelectableHostsViewModel::idsWhere(bool isShared) const
{
    std::vector<std::string> ids;
    for (const auto& host : hosts_.get())
        if (host.isShared == isShared)
            ids.push_back(host.hostId);
    return ids;
}

std::vector<std::string> SelectableHostsViewModel::sharedHostIds() const { return idsWhere(true); }

std::vector<std::string> SelectableHostsViewModel::unsharedHostIds() const { return idsWhere(false); }

void SelectableHostsViewModel::report() const
{
    if (onShareStatusChanged_)
        onShareStatusChanged_(sharedHostIds(), unsharedHostIds());
}

void SelectableHostsViewModel::setAllShared(bool isShared)
{
    std::vector<Host> rows = hosts_.get();
    for (auto& row : rows)
        row.isShared = isShared;
    Host all = allHosts_.get();
    all.isShared = isShared;
    // Both values are published before the report. With hosts a and b, ticking all reports a, b as
    // shared and an empty list as unshared.
    allHosts_.set(all);
    hosts_.set(rows);
    report();
}

void SelectableHostsViewModel::setShared(const std::string& hostId, bool isShared)
{
    std::vector<Host> rows = hosts_.get();
    for (auto& row : rows) {
        if (row.hostId == hostId) {
            row.isShared = isShared;
            // Published only on a match. With a and b unticked, ticking b reports b as shared and
            // a as unshared.
            hosts_.set(rows);
            break;
        }
    }
    report();
}

}  // namespace quiven
