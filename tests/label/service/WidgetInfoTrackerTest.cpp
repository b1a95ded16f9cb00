// The widget-size table fed by the renderer's own walk over the widgets of a grid: recordings
// arrive through the main queue in walk order, lookups match grid and exact name, and clearing
// takes one grid or all.
#include "label/service/WidgetInfoTracker.h"
#include "renderer_fixture.h"
#include "support/AwaitTask.h"
#include "support/ProcessEventsUntil.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

class WidgetSizes : public labeltest::Label {
protected:
    void SetUp() override
    {
        labeltest::Label::SetUp();
        tracker.clearWidgetSizes(std::nullopt);
        ASSERT_EQ(labeltest::loadGridText(ed, 2,
                                          "{'Title':{'kind':'wRect','top':0,'left':0,'right':99,'bottom':19},"
                                          "'title':{'kind':'wRect','top':30,'left':0,'right':49,'bottom':39},"
                                          "'dot':{'kind':'wRect','top':10,'left':120,'right':120,'bottom':10}}"),
                  0);
        ASSERT_EQ(labeltest::loadGridText(ed, 0, "{'Title':{'kind':'wRect','top':0,'left':0,'right':9,'bottom':9}}"), 0);
        ASSERT_EQ(labeltest::loadGridText(ed, 1, "{'lock':{'kind':'wRect','top':0,'left':0,'right':19,'bottom':4}}"), 0);
        ASSERT_EQ(labeltest::loadGridText(ed, 3, "{'lost':{'kind':'wRect','top':0,'left':0,'right':29,'bottom':2}}"), 0);
    }
    void TearDown() override
    {
        // Nothing posted by one test may land in the next.
        drain();
        tracker.clearWidgetSizes(std::nullopt);
        labeltest::Label::TearDown();
    }

    // Measures a grid as the layout service does: clear it, then walk it with the reporter.
    void measure(uint32_t grid)
    {
        tracker.clearWidgetSizes(grid);
        epd_foreach_widget(ed, grid, widgetSizeReporter, nullptr);
    }
    void drain()
    {
        bool done = false;
        platform::dispatch::Queue::main().async([&] { done = true; });
        ASSERT_TRUE(test::processEventsUntil([&] { return done; }));
    }
    std::optional<WidgetSize> size(const std::string& name, uint32_t grid)
    {
        return test::awaitTask(tracker.getWidgetSize(name, grid));
    }

    WidgetInfoTracker& tracker = WidgetInfoTracker::shared();
};

}  // namespace

TEST_F(WidgetSizes, TheWalkRecordsEachNamedWidgetInOrder)
{
    measure(2);
    // The recordings wait for the main queue: a lookup before it has run finds nothing.
    EXPECT_EQ(size("Title", 2), std::nullopt);
    drain();
    const std::vector<WidgetInfo> expected{
        {2, "Title", {100, 20}},
        {2, "title", {50, 10}},
        {2, "dot", {1, 1}},  // equal corners: one pixel each way
    };
    EXPECT_EQ(tracker.widgetsSizes(), expected);

    EXPECT_EQ(size("Title", 2), (WidgetSize{100, 20}));
    EXPECT_EQ(size("title", 2), (WidgetSize{50, 10}));  // letter case tells widgets apart
    EXPECT_EQ(size("TITLE", 2), std::nullopt);
    EXPECT_EQ(size("dot", 2), (WidgetSize{1, 1}));
    EXPECT_EQ(size("never", 2), std::nullopt);
    EXPECT_EQ(size("Title", 1), std::nullopt);  // recorded, but in another grid
    EXPECT_EQ(size("dot", 3), std::nullopt);
}

TEST_F(WidgetSizes, ClearingOneGridKeepsTheOthersInOrder)
{
    for (uint32_t grid : {0u, 1u, 2u, 3u})
        measure(grid);
    drain();
    ASSERT_EQ(tracker.widgetsSizes().size(), 6u);
    EXPECT_EQ(size("Title", 0), (WidgetSize{10, 10}));

    tracker.clearWidgetSizes(2u);
    const std::vector<WidgetInfo> kept{
        {0, "Title", {10, 10}},
        {1, "lock", {20, 5}},
        {3, "lost", {30, 3}},
    };
    EXPECT_EQ(tracker.widgetsSizes(), kept);
    EXPECT_EQ(size("Title", 2), std::nullopt);

    tracker.clearWidgetSizes(std::nullopt);
    EXPECT_TRUE(tracker.widgetsSizes().empty());
    EXPECT_EQ(size("Title", 0), std::nullopt);
}

TEST_F(WidgetSizes, EntriesAreNeverMergedAndTheFirstWins)
{
    tracker.recordWidgetSize("Title", 2, {1, 2});
    tracker.recordWidgetSize("Title", 2, {3, 4});
    EXPECT_EQ(tracker.widgetsSizes().size(), 2u);
    EXPECT_EQ(size("Title", 2), (WidgetSize{1, 2}));
}

TEST_F(WidgetSizes, WidgetsWithoutANameAreLoggedAndLeftOut)
{
    epd_widget* title = widget("Title", 2);
    epd_widget* dot = widget("dot", 2);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(dot, nullptr);
    char* titleName = title->ew_name;
    char* dotName = dot->ew_name;
    char empty[] = "";
    title->ew_name = nullptr;
    dot->ew_name = empty;
    measure(2);
    title->ew_name = titleName;
    dot->ew_name = dotName;
    drain();

    EXPECT_EQ(tracker.widgetsSizes(), (std::vector<WidgetInfo>{{2, "title", {50, 10}}}));
    int refusals = 0;
    for (const auto& line : lines())
        if (line.find("[epd] Widget name pointer is nil or invalid") != std::string::npos)
            ++refusals;
    EXPECT_EQ(refusals, 2);

    widgetSizeReporter(ed, nullptr, nullptr);
    EXPECT_TRUE(logged("Widget ptr is nil"));
    drain();
    EXPECT_EQ(tracker.widgetsSizes().size(), 1u);
}
