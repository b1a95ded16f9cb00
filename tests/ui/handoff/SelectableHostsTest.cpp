// The host picker: its model's reports and publications, its rows showing only what the model
// published, and its picture over the hosts the driver client finds on the stand-in's device.
#include "HandoffUiFixture.h"
#include "ManagerFixture.h"

#include "ui/handoff/ItemRow.h"
#include "ui/handoff/SelectableHostsView.h"
#include "ui/handoff/SelectableHostsViewModel.h"
#include "ui/kit/QuivenColor.h"
#include "ui/onboarding/Separator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUuid>
#include <QtGui/QColor>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quiven;
using Ids = std::vector<std::string>;
using Host = SelectableHostsViewModel::Host;

// A model over the map with every report and publication after construction recorded.
struct Recorded {
    // Both the report callback and the two sinks capture this, so a Recorded must stay at the
    // address it was built at. The reports vector is declared before the model and so exists
    // before it; a report made during the model's construction would be recorded too, which lets a
    // test check that there was none.
    explicit Recorded(const std::map<std::string, std::string>& hosts)
        : model(std::make_shared<SelectableHostsViewModel>(hosts, [this](const Ids& shared, const Ids& unshared) {
              reports.emplace_back(shared, unshared);
          }))
    {
        allSub = model->allHostsPublisher().sink([this](const Host&) { ++allHostsPublished; });
        hostsSub = model->hostsPublisher().sink([this](const std::vector<Host>&) { ++hostsPublished; });
        // A subscriber is given the current value first.
        allHostsPublished = hostsPublished = 0;
    }
    std::vector<bool> ticks() const
    {
        std::vector<bool> out;
        for (const auto& h : model->hosts())
            out.push_back(h.isShared);
        return out;
    }
    // The last report, checked to hold every host id once, in list order.
    std::pair<Ids, Ids> last() const
    {
        EXPECT_FALSE(reports.empty());
        // EXPECT_FALSE records the failure but lets the function go on, and back() on an empty
        // vector is undefined, so an empty pair is returned instead.
        if (reports.empty())
            return {};
        const auto& [shared, unshared] = reports.back();
        Ids merged;
        size_t s = 0, u = 0;
        // Walks the rows with one cursor in each reported list, taking an id only when it is next
        // in the list that matches the row's tick. With A and C ticked and B not, A comes from
        // shared (s = 1), B from unshared (u = 1) and C from shared (s = 2).
        for (const auto& h : model->hosts()) {
            if (s < shared.size() && shared[s] == h.hostId && h.isShared)
                merged.push_back(shared[s++]);
            else if (u < unshared.size() && unshared[u] == h.hostId && !h.isShared)
                merged.push_back(unshared[u++]);
        }
        // An id that is missing, out of order or in the wrong list holds its cursor back, so
        // merged ends up shorter than the rows.
        EXPECT_EQ(merged.size(), model->hosts().size());
        // Catches ids left over after the walk: shared {A, C, C} with unshared {B} still merges
        // three rows, but s + u is 3 against 4 reported ids.
        EXPECT_EQ(s + u, shared.size() + unshared.size());
        return reports.back();
    }

    std::vector<std::pair<Ids, Ids>> reports;
    int allHostsPublished = 0, hostsPublished = 0;
    std::shared_ptr<SelectableHostsViewModel> model;
    // Declared last so that they are destroyed first, before the model and the counters their
    // sinks write to.
    platform::combine::AnyCancellable allSub, hostsSub;
};

// Ids map to names. A std::map is walked in key order, which is why the expected lists below are
// in order of id.
const std::map<std::string, std::string> kABC{{"A", "alpha"}, {"B", "beta"}, {"C", "gamma"}};

TEST(SelectableHostsViewModel, AtConstructionEveryRowIsUntickedAndNothingIsReported)
{
    Recorded r(kABC);
    EXPECT_TRUE(r.reports.empty());
    const Host all = r.model->allHosts();
    EXPECT_EQ(all.hostId, "-");
    EXPECT_EQ(all.name, "All Hosts");
    EXPECT_FALSE(all.isShared);
    const auto hosts = r.model->hosts();
    ASSERT_EQ(hosts.size(), 3u);
    // Starting the set with the "All Hosts" row's id makes the later count of 4 prove that this
    // row and the three hosts have four different ids.
    std::set<QUuid> ids{all.id};
    for (const auto& h : hosts) {
        EXPECT_EQ(h.name, kABC.at(h.hostId));
        EXPECT_FALSE(h.isShared);
        EXPECT_FALSE(h.id.isNull());
        ids.insert(h.id);
    }
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(r.model->sharedHostIds(), Ids{});
    EXPECT_EQ(r.model->unsharedHostIds(), (Ids{"A", "B", "C"}));
    // Another model over the same map has rows of its own.
    EXPECT_NE(SelectableHostsViewModel(kABC, {}).hosts()[0].id, hosts[0].id);
}

TEST(SelectableHostsViewModel, AnEmptyMapReportsTwoEmptyLists)
{
    Recorded r({});
    r.model->setAllShared(true);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0], std::make_pair(Ids{}, Ids{}));
    // With no host to tick, the "All Hosts" row still takes the value it was given.
    EXPECT_TRUE(r.model->allHosts().isShared);
    // An id that matches no row still produces a report, here the second one with two empty lists.
    r.model->setShared("A", true);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[1], std::make_pair(Ids{}, Ids{}));
}

TEST(SelectableHostsViewModel, AllHostsTicksEveryHostAndStaysAsSingleHostsChange)
{
    Recorded r(kABC);
    r.model->setAllShared(true);
    EXPECT_EQ(r.allHostsPublished, 1);
    EXPECT_EQ(r.hostsPublished, 1);
    EXPECT_EQ(r.last(), std::make_pair(Ids{"A", "B", "C"}, Ids{}));

    r.model->setShared("B", false);
    // The count stays at 1 from the first call: changing a single host publishes the host list
    // again but not the "All Hosts" row.
    EXPECT_EQ(r.allHostsPublished, 1);
    EXPECT_EQ(r.hostsPublished, 2);
    EXPECT_EQ(r.last(), std::make_pair(Ids{"A", "C"}, Ids{"B"}));
    EXPECT_TRUE(r.model->allHosts().isShared);

    // Ticked one by one, the "All Hosts" row still shows what it was last set to.
    r.model->setAllShared(false);
    for (const char* id : {"A", "B", "C"})
        r.model->setShared(id, true);
    EXPECT_EQ(r.last(), std::make_pair(Ids{"A", "B", "C"}, Ids{}));
    EXPECT_FALSE(r.model->allHosts().isShared);
    // One report for each call, whichever setter it was: ticking all, unticking B, unticking all,
    // then three single ticks make 6.
    EXPECT_EQ(r.reports.size(), 6u);
}

TEST(SelectableHostsViewModel, SetSharedChangesOnlyTheFirstRowWithExactlyThatId)
{
    // Each case makes one setShared(id, true) call on a fresh model. The ticks are in order of id,
    // and publications counts those of the host list only; the report is expected exactly once in
    // each case, even when nothing changes.
    struct Case {
        std::map<std::string, std::string> hosts;
        std::string id;
        std::vector<bool> ticks;  // after setShared(id, true)
        int publications;
        Ids shared, unshared;
    } cases[] = {
        {kABC, "B", {false, true, false}, 1, {"B"}, {"A", "C"}},
        // No row has the id: nothing changes, the current lists are still reported.
        {kABC, "Z", {false, false, false}, 0, {}, {"A", "B", "C"}},
        {kABC, "b", {false, false, false}, 0, {}, {"A", "B", "C"}},
        {kABC, "", {false, false, false}, 0, {}, {"A", "B", "C"}},
        // "-" names the "All Hosts" row only in the view; setShared never touches that row.
        {kABC, "-", {false, false, false}, 0, {}, {"A", "B", "C"}},
        // A host whose own id is "-" is an ordinary row.
        {{{"-", "dash"}, {"A", "alpha"}}, "-", {true, false}, 1, {"-"}, {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Recorded r(c.hosts);
        // Copied before the change so that the row ids can be compared afterwards; a model that
        // rebuilt its rows with fresh ids would fail there.
        const auto before = r.model->hosts();
        r.model->setShared(c.id, true);
        EXPECT_EQ(r.ticks(), c.ticks);
        EXPECT_EQ(r.hostsPublished, c.publications);
        EXPECT_EQ(r.allHostsPublished, 0);
        EXPECT_FALSE(r.model->allHosts().isShared);
        ASSERT_EQ(r.reports.size(), 1u);
        EXPECT_EQ(r.last(), std::make_pair(c.shared, c.unshared));
        // The rows keep their identities.
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(r.model->hosts()[i].id, before[i].id);
    }
}

TEST(SelectableHostsViewModel, AllHostsNeverReportsItsOwnId)
{
    // "-" sorts before "A", so this host is the first row and comes first in the reported lists.
    // Its id is reported because it is a host, not because the "All Hosts" row shares the same id.
    Recorded r({{"-", "dash"}, {"A", "alpha"}});
    r.model->setAllShared(true);
    EXPECT_EQ(r.last(), std::make_pair(Ids{"-", "A"}, Ids{}));
    r.model->setAllShared(false);
    EXPECT_EQ(r.last(), std::make_pair(Ids{}, Ids{"-", "A"}));
    Recorded plain(kABC);
    plain.model->setAllShared(true);
    // No host in this map is called "-", so finding it in a report could only mean that the "All
    // Hosts" row had leaked in.
    for (const auto& [shared, unshared] : plain.reports) {
        EXPECT_EQ(std::count(shared.begin(), shared.end(), "-"), 0);
        EXPECT_EQ(std::count(unshared.begin(), unshared.end(), "-"), 0);
    }
}

class Picker : public handoff_test::HandoffUi {};

TEST_F(Picker, ARowShowsOnlyTheTickItIsGiven)
{
    std::vector<std::pair<std::string, bool>> asked;
    ItemRow row("H2", "studio", false, [&](const std::string& id, bool shared) { asked.emplace_back(id, shared); });
    EXPECT_TRUE(row.toggle()->text().isEmpty());
    EXPECT_EQ(row.hostName(), "studio");
    // The click asks for the opposite of what is shown, but nothing calls setShared in answer, so
    // the row must still show false.
    row.toggle()->click();
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"H2", true}}));
    EXPECT_FALSE(row.isShared());
    // Now that the row is given true, the next click asks for false and the row again keeps what
    // it was given.
    row.setShared(true);
    row.toggle()->click();
    EXPECT_EQ(asked.back(), std::make_pair(std::string("H2"), false));
    EXPECT_TRUE(row.isShared());
}

TEST_F(Picker, TheViewFollowsTheModelAndAsksItForEveryChange)
{
    Recorded r(kABC);
    SelectableHostsView view(r.model);
    ASSERT_EQ(view.hostRows().size(), 3u);
    EXPECT_EQ(view.allHostsRow()->hostName(), "All Hosts");
    EXPECT_EQ(view.allHostsRow()->hostId(), "-");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(view.hostRows()[i]->hostId(), r.model->hosts()[i].hostId);
        EXPECT_FALSE(view.hostRows()[i]->isShared());
    }
    // Top to bottom: "All Hosts", the separator, the hosts.
    auto* layout = qobject_cast<QVBoxLayout*>(view.layout());
    // The items are dereferenced below, so a layout of another type has to end the test here.
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->itemAt(0)->widget(), view.allHostsRow());
    EXPECT_EQ(layout->itemAt(1)->widget(), view.separator());
    EXPECT_EQ(layout->itemAt(2)->widget(), view.hostRows()[0]);
    EXPECT_TRUE(view.separator()->isHorizontal());
    EXPECT_TRUE(view.separator()->isRounded());

    // The click goes round through the model: the row asks, the model changes and publishes, and
    // the rows take their ticks from what was published.
    view.allHostsRow()->toggle()->click();
    EXPECT_EQ(r.last(), std::make_pair(Ids{"A", "B", "C"}, Ids{}));
    EXPECT_TRUE(view.allHostsRow()->isShared());
    for (auto* row : view.hostRows())
        EXPECT_TRUE(row->isShared());

    // Kept across the click so that the comparison below shows the row was updated in place and
    // not replaced.
    ItemRow* b = view.hostRows()[1];
    // B is ticked at this point, so the click asks for it to be unticked.
    b->toggle()->click();
    EXPECT_EQ(r.last(), std::make_pair(Ids{"A", "C"}, Ids{"B"}));
    EXPECT_FALSE(b->isShared());
    EXPECT_TRUE(view.allHostsRow()->isShared());
    // The same rows, not new ones.
    EXPECT_EQ(view.hostRows()[1], b);

    // Whatever the model publishes is what the rows show, whoever changed it.
    auto hosts = r.model->hosts();
    hosts[0].isShared = false;
    r.model->setHosts(hosts);
    EXPECT_FALSE(view.hostRows()[0]->isShared());
    // Still the two reports from the two clicks: setHosts publishes the rows without reporting
    // them.
    EXPECT_EQ(r.reports.size(), 2u);
}

TEST_F(Picker, AnEmptyMapShowsAllHostsAndTheSeparatorOnly)
{
    Recorded r({});
    SelectableHostsView view(r.model);
    EXPECT_TRUE(view.hostRows().empty());
    // The two items are the "All Hosts" row and the separator; a host row or a stretch would raise
    // the count.
    EXPECT_EQ(view.layout()->count(), 2);
    view.allHostsRow()->toggle()->click();
    EXPECT_EQ(r.last(), std::make_pair(Ids{}, Ids{}));
    EXPECT_TRUE(view.allHostsRow()->isShared());
}

TEST_F(Picker, TheSeparatorIsOnePointAcrossAndAsLongAsItIsOffered)
{
    struct Case {
        bool horizontal, rounded;
    } cases[] = {{true, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        QWidget box;
        // A horizontal line is put in a vertical box, which offers it the full width, and a
        // vertical line in a horizontal box, which offers it the full height. The cast gives the
        // two branches a common type, as neither layout class converts to the other.
        auto* layout = c.horizontal ? static_cast<QBoxLayout*>(new QVBoxLayout(&box)) : new QHBoxLayout(&box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* line = new Separator(c.horizontal, c.rounded);
        layout->addWidget(line);
        // The stretch takes the space the line does not need. Without it the layout could hand the
        // spare length to the line and its thickness would not be tested fairly.
        layout->addStretch(1);
        box.resize(120, 80);
        box.show();
        // Lets pending show and layout events through, so that the sizes read below are the ones
        // the layout gave.
        QCoreApplication::processEvents();
        EXPECT_EQ(c.horizontal ? line->height() : line->width(), 1);
        // The box has no margins, so a horizontal line gets all 120 of its width and a vertical
        // one all 80 of its height.
        EXPECT_EQ(c.horizontal ? line->width() : line->height(), c.horizontal ? 120 : 80);
        EXPECT_EQ(line->cornerRadius(), c.rounded ? 1.0 : 0.0);
        EXPECT_EQ(line->color(), QuivenColor::separator().qColor());
    }
    const QColor red(Qt::red);
    EXPECT_EQ(Separator(true, false, QuivenColor::Load(red)).color(), red);
}

class PickerPicture : public Manager {
protected:
    // This static function hides the one in Manager, which therefore has to be called by hand or
    // its set-up would be skipped. The widgets application is made first.
    static void SetUpTestSuite()
    {
        handoff_test::ensureWidgetsApplication();
        Manager::SetUpTestSuite();
    }
};

TEST_F(PickerPicture, TwoScriptedHostsWithAllHostsTicked)
{
    startWith("confirm");
    ASSERT_FALSE(harness->addScriptedHost(kDorvex, "H3", "desk", 3, "confirm").contains("error"));
    // H3 was added after the start, so the device is refreshed before the client is asked for its
    // hosts.
    refreshDevice();
    const auto hosts = client->getHostsForDevice(kDorvex, true, {});
    ASSERT_EQ(hosts, (std::map<std::string, std::string>{{"H2", "studio"}, {"H3", "desk"}}));

    Ids shared;
    // The callback writes to the local list by reference, so that list is declared first and
    // outlives the model.
    auto model = std::make_shared<SelectableHostsViewModel>(hosts, [&](const Ids& s, const Ids&) { shared = s; });
    QWidget window;
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 16, 16, 16);
    // Adding the view to the window's layout makes the window its parent, which deletes it. The
    // window is declared after the model and so goes before the local model pointer does.
    auto* view = new SelectableHostsView(model);
    layout->addWidget(view);
    window.resize(240, window.sizeHint().height());
    window.show();
    view->allHostsRow()->toggle()->click();
    EXPECT_EQ(shared, (Ids{"H2", "H3"}));
    ASSERT_EQ(view->hostRows().size(), 2u);
    EXPECT_EQ(view->hostRows()[0]->hostName(), "studio");
    EXPECT_TRUE(view->hostRows()[1]->isShared());
    // Saved only after the click, so the picture shows the rows ticked.
    handoff_test::save(window, "host-picker");
}

}  // namespace
