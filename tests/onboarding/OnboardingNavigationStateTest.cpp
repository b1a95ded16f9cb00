// The onboarding window's navigation: its transitions as one table (a start, a list of moves, and
// the location, history and answer after the last), then reset and clearHistory.
#include "onboarding/OnboardingNavigationState.h"

#include <gtest/gtest.h>

#include <functional>

namespace quiven {

namespace {

using Type = OnboardingStep::StepType;
using Nav = OnboardingNavigationState;

// Runs lists of small moves on a navigation state and compares the outcome as text. A flow
// position is written as its index, and a detour as its step's text, "@" and the flow position it
// was taken from, so "enableTracking@1" is a detour from position 1. The table starts each row
// with a new state and checks the answer of the last move, then the location, history, current
// step and flow.
std::string describe(const Nav::Location& l)
{
    if (l.isDetour())
        return std::string(OnboardingStep::rawValue(l.detourStep()->type)) + "@" + std::to_string(l.flowIndex());
    return std::to_string(l.flowIndex());
}

// Joins the locations with spaces, oldest first, so the last one is where Back leads. Positions 1
// and 2 become "1 2", and an empty history becomes an empty text.
std::string describe(const std::vector<Nav::Location>& history)
{
    std::string out;
    for (const auto& l : history)
        out += (out.empty() ? "" : " ") + describe(l);
    return out;
}

std::vector<OnboardingStep> steps(std::initializer_list<Type> types)
{
    std::vector<OnboardingStep> out;
    for (Type t : types)
        out.push_back({t});
    return out;
}

const std::vector<OnboardingStep> kSetup = steps({Type::setupDevice, Type::configureDevice, Type::success});
// Positions run from 0 for signIn to 4 for success. The set-up steps, which keep the back-stack,
// are at 2 and 3.
const std::vector<OnboardingStep> kLong =
    steps({Type::signIn, Type::updateFirmware, Type::setupDevice, Type::configureDevice, Type::success});

// One move; its answer (advance and goBack), none for the others.
using Move = std::function<std::optional<bool>(Nav&)>;
Move next() { return [](Nav& n) { return n.advance(); }; }
// Goes to a step outside the flow's order. The flow index stays as it was, so a later next
// continues from the position that was left.
Move to(Type t) { return [t](Nav& n) { return n.advance(OnboardingStep{t}); }; }
Move back() { return [](Nav& n) { return n.goBack(); }; }
Move start(std::vector<OnboardingStep> s)
{
    // The steps are captured by value because the move runs after this function has returned and
    // its parameter is gone. The empty optional stands for a move without an answer.
    return [s](Nav& n) {
        n.start(s);
        return std::optional<bool>();
    };
}

}  // namespace

TEST(OnboardingNavigation, Transitions)
{
    struct Case {
        const char* name;
        std::vector<Move> moves;
        std::optional<bool> answer;  // of the last move
        std::string location;
        std::string history;
        Type current;
        bool hasFlow = true;
    };
    // The histories follow the kind of step arrived at: set-up and configure push the location
    // just left, and other steps empty the history. In the long flow, going from 0 to 1 pushes
    // nothing, 1 to 2 pushes 1, and 2 to 3 pushes 2, which gives "1 2".
    const Case cases[] = {
        {"new", {}, std::nullopt, "signIn@0", "", Type::signIn, false},
        {"next without a flow", {next()}, false, "signIn@0", "", Type::signIn, false},
        {"detour without a flow", {to(Type::configureDevice)}, true, "configureDevice@0", "signIn@0",
         Type::configureDevice, false},
        {"start", {start(kSetup)}, std::nullopt, "0", "", Type::setupDevice},
        {"start with no steps", {start({})}, std::nullopt, "signIn@0", "", Type::signIn, false},
        {"one-step flow: no next", {start(steps({Type::signIn})), next()}, false, "0", "", Type::signIn},
        {"to configure keeps the history", {start(kSetup), next()}, true, "1", "0", Type::configureDevice},
        {"back", {start(kSetup), next(), back()}, true, "0", "", Type::setupDevice},
        {"back twice", {start(kSetup), next(), back(), back()}, false, "0", "", Type::setupDevice},
        {"to success empties the history", {start(kSetup), next(), next()}, true, "2", "", Type::success},
        {"past the last step", {start(kSetup), next(), next(), next()}, false, "2", "", Type::success},
        {"a detour", {start(kLong), to(Type::registerAccount)}, true, "register@0", "", Type::registerAccount},
        {"a detour from a detour keeps the first position",
         {start(kLong), to(Type::registerAccount), to(Type::confirmationEmail)}, true, "confirmationEmail@0", "",
         Type::confirmationEmail},
        {"on from a detour", {start(kLong), to(Type::registerAccount), to(Type::confirmationEmail), next()}, true,
         "1", "", Type::updateFirmware},
        {"into set-up from a detour pushes the detour",
         {start(kLong), next(), to(Type::enableTracking), next()}, true, "2", "enableTracking@1", Type::setupDevice},
        {"Back returns to the detour", {start(kLong), next(), to(Type::enableTracking), next(), back()}, true,
         "enableTracking@1", "", Type::enableTracking},
        {"a set-up chain stacks", {start(kLong), next(), next(), next()}, true, "3", "1 2", Type::configureDevice},
        {"back restores a detour's position exactly",
         {start(kSetup), to(Type::setupDevice), to(Type::configureDevice), back()}, true, "setupDevice@0", "0",
         Type::setupDevice},
        {"start with no steps keeps flow, location and history", {start(kSetup), next(), start({})}, std::nullopt,
         "1", "0", Type::configureDevice},
        {"start empties the history", {start(kSetup), next(), start(kLong)}, std::nullopt, "0", "", Type::signIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nav nav;
        std::optional<bool> answer;
        // Each answer overwrites the one before, so an earlier move that fails shows up only
        // through the final state. A row without moves keeps the empty answer.
        for (const Move& m : c.moves)
            answer = m(nav);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(describe(nav.location), c.location);
        EXPECT_EQ(describe(nav.history), c.history);
        // Ties canGoBack to the history in all rows, including those whose last move was refused.
        EXPECT_EQ(nav.canGoBack(), !c.history.empty());
        EXPECT_EQ(nav.currentStep().type, c.current);
        EXPECT_EQ(nav.flow.has_value(), c.hasFlow);
    }
}

TEST(OnboardingNavigation, ResetAndClearHistory)
{
    Nav nav;
    nav.start(kLong);
    nav.advance();
    nav.advance();
    nav.advance();
    // Stops the test if the three moves did not build a history, since clearing an empty one would
    // prove nothing.
    ASSERT_EQ(describe(nav.history), "1 2");

    nav.clearHistory();
    EXPECT_FALSE(nav.canGoBack());
    // Clearing removes the way back but leaves the position and the flow alone.
    EXPECT_EQ(describe(nav.location), "3");
    EXPECT_EQ(nav.flow, OnboardingFlow(kLong));

    // The detour to set-up leaves position 3 in the history again, so the reset has a flow, a
    // detour and a history to undo.
    nav.advance(OnboardingStep{Type::setupDevice});
    nav.reset();
    EXPECT_FALSE(nav.flow);
    // After a reset the state is that of a new one: sign-in as a detour at position 0, without a
    // flow.
    EXPECT_EQ(describe(nav.location), "signIn@0");
    EXPECT_EQ(nav.flowIndex(), 0);
    EXPECT_TRUE(nav.history.empty());
    EXPECT_EQ(nav.currentStep().type, Type::signIn);
}

}  // namespace quiven
