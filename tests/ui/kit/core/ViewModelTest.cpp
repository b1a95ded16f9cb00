// View state equality and the view model's change notices.
#include "ui/kit/core/ViewModel.h"

#include <gtest/gtest.h>

#include <vector>

using quiven::ViewModel;
using quiven::ViewState;

// Two states are equal when their kinds match and, for errors, their messages too: error "a"
// equals another error "a" but not error "b".
TEST(ViewState, EqualityTable)
{
    struct Case {
        ViewState a;
        ViewState b;
        bool equal;
    };
    const Case cases[] = {
        {ViewState::error("a"), ViewState::error("a"), true},
        {ViewState::error("a"), ViewState::error("b"), false},
        {ViewState::error(""), ViewState::initial(), false},
        {ViewState::error("a"), ViewState::empty(), false},
        {ViewState::initial(), ViewState::initial(), true},
        {ViewState::initial(), ViewState::loading(), false},
        {ViewState::initial(), ViewState::success(), false},
        {ViewState::initial(), ViewState::empty(), false},
        {ViewState::loading(), ViewState::loading(), true},
        {ViewState::success(), ViewState::empty(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << int(c.a.kind()) << " " << c.a.message() << " / " << int(c.b.kind());
        // Each pair is compared both ways round, so the operator has to be symmetric.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// Every write is announced before it is stored, an equal value too, and the state publisher then
// hands out the new value.
TEST(ViewModel, AnnouncesEveryWriteBeforeStoringIt)
{
    ViewModel model;
    EXPECT_EQ(model.state(), ViewState::initial());

    std::vector<ViewState> seenAtNotice;
    // Reads the state from inside the notice, which shows whether the model still holds the old
    // value at that moment.
    auto notices = model.objectWillChange().sink([&](const std::monostate&) { seenAtNotice.push_back(model.state()); });
    std::vector<ViewState> published;
    // The publisher hands over the current state on subscribing, so this list starts with the
    // initial state before any write.
    auto states = model.statePublisher().sink([&](const ViewState& s) { published.push_back(s); });

    model.setState(ViewState::loading());
    model.setState(ViewState::success());
    model.setState(ViewState::success());
    model.setState(ViewState::error("offline"));

    // Four writes give four notices, each seeing the value before its write. The second success is
    // announced while the first is still stored, and the notice for the error still sees success.
    EXPECT_EQ(seenAtNotice, (std::vector<ViewState>{ViewState::initial(), ViewState::loading(), ViewState::success(),
                                                   ViewState::success()}));
    // Five values for four writes: the one from subscribing, then each new value, the repeated
    // success included.
    EXPECT_EQ(published, (std::vector<ViewState>{ViewState::initial(), ViewState::loading(), ViewState::success(),
                                                ViewState::success(), ViewState::error("offline")}));
    EXPECT_EQ(model.state().message(), "offline");
}
