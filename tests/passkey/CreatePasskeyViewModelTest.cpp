// The passkey progress model: what fail() and retry() change and in which order, how states
// compare, and that every write is announced.
#include "passkey/CreatePasskeyViewModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quiven::CreatePasskeyViewModel;
using State = CreatePasskeyViewModel::State;

TEST(CreatePasskeyViewModel, FailKeepsTheOtherFieldsAndRetryResetsBeforeItsAction)
{
    std::vector<std::string> seen;
    CreatePasskeyViewModel model("Unlocking", "Requesting...", State::inProgress(), 70);
    model.setRetryAction([&] {
        seen.push_back("action: failed " + std::to_string(model.state().isFailed()) + ", progress " +
                       std::to_string(int(model.progress())));
    });
    auto announced = model.objectWillChange().sink([&](const auto&) { seen.push_back("will change"); });

    model.fail("It broke");
    EXPECT_EQ(model.state(), State::failed("It broke"));
    EXPECT_EQ(model.state().message(), "It broke");
    EXPECT_EQ(model.title(), "Unlocking");
    EXPECT_EQ(model.comment(), "Requesting...");
    EXPECT_EQ(model.progress(), 70);
    ASSERT_TRUE(model.retryAction());

    seen.clear();
    model.retry();
    EXPECT_EQ(seen, (std::vector<std::string>{"will change", "will change", "action: failed 0, progress 0"}));
    EXPECT_EQ(model.state(), State::inProgress());
    EXPECT_EQ(model.comment(), "Requesting...");

    // Without an action: the reset alone.
    CreatePasskeyViewModel bare("", "", State::failed(""), 100);
    bare.retry();
    EXPECT_EQ(bare.state(), State::inProgress());
    EXPECT_EQ(bare.progress(), 0);
}

TEST(CreatePasskeyViewModel, StatesCompareByKindAndMessageAndEveryWriteIsAnnounced)
{
    EXPECT_EQ(State::failed("a"), State::failed("a"));
    EXPECT_NE(State::failed("a"), State::failed("b"));
    EXPECT_NE(State::failed(""), State::inProgress());
    EXPECT_EQ(State::inProgress().message(), "");

    CreatePasskeyViewModel model("", "", State::inProgress(), 0);
    int announcements = 0;
    std::vector<double> progress;
    auto a = model.objectWillChange().sink([&](const auto&) { ++announcements; });
    auto p = model.progressPublisher().sink([&](double v) { progress.push_back(v); });
    model.setState(State::inProgress());  // equal, still announced
    model.setProgress(150);
    model.setProgress(-5);
    EXPECT_EQ(announcements, 3);
    EXPECT_EQ(progress, (std::vector<double>{0, 150, -5})) << "stored as written";
}
