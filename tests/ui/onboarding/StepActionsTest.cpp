// The step actions pages publish and the container observes: the merge over the pages below it,
// delivery only when the footer would see a change, and the value observer of the views.
#include "../kit/KitApplication.h"
#include "ui/onboarding/StepActionsPublisher.h"
#include "ui/onboarding/ValueChangeObserver.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <string>
#include <functional>
#include <vector>

using namespace quiven;
using Action = OnboardingStepAction;

namespace {

// Sets the id and title and leaves the rest at its defaults, so two lists differ only where a test
// makes them differ.
Action action(std::string id, std::string title)
{
    Action a;
    a.id = std::move(id);
    a.title = std::move(title);
    return a;
}

std::vector<std::string> titles(const std::vector<Action>& actions)
{
    std::vector<std::string> out;
    for (const Action& a : actions)
        out.push_back(a.title);
    return out;
}

// Collects each list that reaches the container. The container is declared after the record, so it
// is destroyed first, and the observers it owns go before the vector they write to.
class StepActions : public test::KitTest {
protected:
    std::vector<std::vector<Action>> delivered;
    QWidget container;
    StepActionsObserver* observe()
    {
        // The container owns the observer, so the tests never delete it. Whole lists are recorded,
        // which lets a test check both the number of deliveries and their content.
        return new StepActionsObserver(&container, [this](const std::vector<Action>& a) { delivered.push_back(a); });
    }
    QWidget* page()
    {
        auto* w = new QWidget(&container);
        // A hidden page contributes nothing to the merge, so each page is shown explicitly, even
        // inside a container that is not shown itself.
        w->show();
        return w;
    }
};

}  // namespace

// An absent payload means that a page has published nothing and leaves the earlier value standing.
// A payload with an empty list is a value like another: merged after "Next", it leaves no actions
// at all.
TEST_F(StepActions, TheMergeKeepsTheLastPresentValue)
{
    using Payload = OnboardingStepActionsPayload;
    const Payload a{{action("a", "Next")}};
    const Payload b{{action("b", "Skip")}};
    EXPECT_EQ(reduceStepActions(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(reduceStepActions(a, std::nullopt), a);
    EXPECT_EQ(reduceStepActions(a, b), b);
    EXPECT_EQ(reduceStepActions(a, Payload{}), Payload{});
}

TEST_F(StepActions, NoPublisherGivesAnEmptyListAndAnEmptyListReplaces)
{
    observe();
    // The observer delivers once on its construction, even with nothing published, so the
    // container starts from a defined empty list.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered.back().empty());

    QWidget* step = page();
    StepActionsPublisher::of(step)->stepActions({action("n", "Next")});
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(titles(delivered.back()), std::vector<std::string>{"Next"});

    StepActionsPublisher::of(step)->stepActions({});
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_TRUE(delivered.back().empty());
}

TEST_F(StepActions, OfTwoPublishersTheLaterWinsAndASilentOneBetweenKeepsIt)
{
    QWidget* first = page();
    QWidget* silent = page();
    QWidget* last = page();
    StepActionsPublisher::of(first)->stepActions({action("f", "First")});
    // Asking for the publisher attaches it without publishing a list, which makes this page the
    // silent one between the other two.
    StepActionsPublisher::of(silent);
    StepActionsPublisher::of(last)->stepActions({action("l", "Last")});
    StepActionsObserver* observer = observe();
    EXPECT_EQ(titles(observer->actions()), std::vector<std::string>{"Last"});

    // Clearing withdraws the list, so the merge falls back to "First". Publishing an empty list
    // here would have replaced it with nothing.
    StepActionsPublisher::of(last)->clear();
    EXPECT_EQ(titles(observer->actions()), std::vector<std::string>{"First"}) << "the silent page clears nothing";

    // A page inside a page comes after it in the merge order.
    auto* inner = new QWidget(first);
    inner->show();
    StepActionsPublisher::of(inner)->stepActions({action("i", "Inner")});
    EXPECT_EQ(titles(observer->actions()), std::vector<std::string>{"Inner"});
}

TEST_F(StepActions, AReplacedPageStopsContributing)
{
    QWidget* old = page();
    StepActionsPublisher::of(old)->stepActions({action("o", "Register")});
    StepActionsObserver* observer = observe();
    EXPECT_EQ(titles(observer->actions()), std::vector<std::string>{"Register"});
    delete old;
    // Lets the observer take in the deletion before its actions are read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(observer->actions().empty());

    QWidget* hidden = page();
    StepActionsPublisher::of(hidden)->stepActions({action("h", "Close")});
    EXPECT_EQ(titles(observer->actions()), std::vector<std::string>{"Close"});
    // Hiding needs no turn of the event loop: the next read already leaves the page out.
    hidden->hide();
    EXPECT_TRUE(observer->actions().empty()) << "a page that is not shown publishes nothing";
}

TEST_F(StepActions, OnlyChangesTheFooterSeesAreDelivered)
{
    QWidget* step = page();
    auto base = [] {
        std::vector<Action> list{action("next", "Next"), action("skip", "Skip")};
        return list;
    };
    StepActionsPublisher::of(step)->stepActions(base());
    observe();
    const std::size_t start = delivered.size();

    struct Change {
        const char* what;
        std::function<void(std::vector<Action>&)> apply;
        bool delivers;
    };
    // Each row changes one thing in the base list. The last two alter only the handler and the
    // alignment, which the comparison leaves out, so they must not deliver.
    const Change changes[] = {
        {"enabled", [](auto& l) { l[0].enabled = false; }, true},
        {"title", [](auto& l) { l[0].title = "Continue"; }, true},
        {"width", [](auto& l) { l[0].customWidth = 120.0; }, true},
        {"style", [](auto& l) { l[0].style = Action::Style::bordered; }, true},
        {"count", [](auto& l) { l.pop_back(); }, true},
        {"order", [](auto& l) { std::swap(l[0], l[1]); }, true},
        {"id", [](auto& l) { l[1].id = "other"; }, true},
        {"onClick", [](auto& l) { l[0].onClick = [] { return Action::Result::goBack; }; }, false},
        {"alignment", [](auto& l) { l[0].alignment = Action::Alignment::leading; }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Back to the base list first (a delivery of its own when the last change counted).
        StepActionsPublisher::of(step)->stepActions(base());
        // Counted after the return to the base list, so that a delivery made by the reset is not
        // taken for one of the change.
        const std::size_t before = delivered.size();
        std::vector<Action> changed = base();
        c.apply(changed);
        StepActionsPublisher::of(step)->stepActions(changed);
        EXPECT_EQ(delivered.size() - before, c.delivers ? 1u : 0u);
    }
    EXPECT_GT(delivered.size(), start);
}

// A new handler alone is no change the footer sees, so the second list is not delivered and the
// click still answers advance and not cancel. A handler that depends on a page's state must
// therefore look that state up when it is called.
TEST_F(StepActions, TheContainerKeepsTheHandlersOfTheLastDeliveredList)
{
    QWidget* step = page();
    Action next = action("next", "Next");
    next.onClick = [] { return Action::Result::advance; };
    StepActionsPublisher::of(step)->stepActions({next});
    StepActionsObserver* observer = observe();
    next.onClick = [] { return Action::Result::cancel; };
    StepActionsPublisher::of(step)->stepActions({next});
    ASSERT_EQ(observer->actions().size(), 1u);
    EXPECT_EQ(observer->actions()[0].onClick(), Action::Result::advance);
}

TEST(ValueChangeObserverTest, NotForTheFirstValueThenOncePerChange)
{
    std::vector<int> seen;
    ValueChangeObserver<int> observer([&](const int& v) { seen.push_back(v); });
    observer.observe(1);
    EXPECT_TRUE(seen.empty());
    // The first value only set the baseline, so the 1 here is no change. Then 2 is reported, its
    // repeat is not, 3 and the return to 1 are, and the last 1 is not.
    for (int v : {1, 2, 2, 3, 1, 1})
        observer.observe(v);
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 1}));
}
