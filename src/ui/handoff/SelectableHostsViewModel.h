// The model of the host picker: an "All Hosts" row and one row per host, each ticked or not, and
// after every change made through its two set operations the ids of the ticked hosts and of the
// others, in list order. Nobody tells it which hosts share already: every row starts unticked.
// Used on the main thread.
#pragma once

#include "platform/combine/AnyPublisher.h"
#include "platform/combine/Published.h"
#include "ui/kit/core/ViewModel.h"

#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quiven {

class SelectableHostsViewModel : public ViewModel {
public:
    struct Host {
        QUuid id;  // fresh for every row built; the row's identity in the list
        std::string hostId;
        std::string name;
        bool isShared = false;
        bool operator==(const Host&) const = default;
    };
    using ShareStatusChanged =
        std::function<void(const std::vector<std::string>& sharedHostIds, const std::vector<std::string>& unsharedHostIds)>;

    // One row per entry of the map (host id to name), in the map's order, none ticked; the
    // callback is not called here.
    SelectableHostsViewModel(const std::map<std::string, std::string>& hosts, ShareStatusChanged onShareStatusChanged);

    // The "All Hosts" row: host id "-", never among the ids reported.
    Host allHosts() const { return allHosts_.get(); }
    void setAllHosts(const Host& host) { allHosts_.set(host); }
    platform::combine::AnyPublisher<Host> allHostsPublisher() const { return allHosts_.publisher(); }
    std::vector<Host> hosts() const { return hosts_.get(); }
    void setHosts(const std::vector<Host>& hosts) { hosts_.set(hosts); }
    platform::combine::AnyPublisher<std::vector<Host>> hostsPublisher() const { return hosts_.publisher(); }

    std::vector<std::string> sharedHostIds() const;
    std::vector<std::string> unsharedHostIds() const;

    const ShareStatusChanged& onShareStatusChanged() const { return onShareStatusChanged_; }
    void setOnShareStatusChanged(ShareStatusChanged callback) { onShareStatusChanged_ = std::move(callback); }

    // Ticks or unticks every host and the "All Hosts" row (one publication of each), then reports.
    void setAllShared(bool isShared);
    // Ticks or unticks the first host with exactly this id (one publication of the hosts) and
    // reports; an id no row has changes nothing and still reports. "All Hosts" stays as it is.
    void setShared(const std::string& hostId, bool isShared);

    static constexpr const char* kAllHostsId = "-";

private:
    std::vector<std::string> idsWhere(bool isShared) const;
    void report() const;

    platform::combine::Published<Host> allHosts_;
    platform::combine::Published<std::vector<Host>> hosts_;
    ShareStatusChanged onShareStatusChanged_;
};

}  // namespace quiven
