// The onboarding's steps and flows: the kinds' text forms, the flows of each kind, joining flows,
// and the per-step rules of the back-stack and the help button.
#include "onboarding/OnboardingFlow.h"

#include <gtest/gtest.h>

namespace quiven {

namespace {

using Type = OnboardingStep::StepType;
using FlowType = OnboardingFlow::FlowType;

// Checks the step kinds and flows against expectations written out in full. One table pairs the
// step kinds with their text and two rules, and the flow tests compare built-in and joined flows
// with flows that this helper assembles from a list of kinds. The tests share no state, so they
// may run in any order.
OnboardingFlow flowOf(std::initializer_list<Type> types)
{
    std::vector<OnboardingStep> steps;
    for (Type t : types)
        steps.push_back({t});
    return OnboardingFlow(steps);
}

}  // namespace

TEST(OnboardingSteps, RawValuesAndRules)
{
    struct Case {
        Type type;
        const char* raw;
        bool keepsBackStack;
        bool showsHelp;
    };
    const Case cases[] = {
        {Type::signIn, "signIn", false, true},
        {Type::registerAccount, "register", false, true},
        {Type::confirmationEmail, "confirmationEmail", false, true},
        {Type::updateFirmware, "updateFirmware", false, true},
        {Type::setupDevice, "setupDevice", true, true},
        {Type::configureDevice, "configureDevice", true, true},
        {Type::enableTracking, "enableTracking", false, true},
        {Type::success, "success", false, false},
    };
    // The table must have as many rows as there are kinds, eight here. A kind added to the
    // enumeration with its count but without a row stops the test before the loop.
    ASSERT_EQ(std::size(cases), size_t(OnboardingStep::stepTypeCount));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(OnboardingStep::rawValue(c.type), c.raw);
        // The text is looked up in both directions because it can differ from the enumerator's
        // name: registerAccount is written "register".
        EXPECT_EQ(OnboardingStep::stepType(c.raw), c.type);
        EXPECT_EQ(OnboardingStep{c.type}.keepsBackStack(), c.keepsBackStack);
        EXPECT_EQ(OnboardingStep{c.type}.showsHelp(), c.showsHelp);
    }
}

TEST(OnboardingSteps, OnlyTheExactTextIsAKind)
{
    EXPECT_EQ(OnboardingStep::stepType("signIn"), Type::signIn);
    // Matching respects case and does not trim. "registerAccount" is refused because it is the
    // enumerator's name, while the text of that kind is "register".
    for (const char* text : {"SignIn", "signin", "signIn ", " signIn", "", "registerAccount", "Register"})
        EXPECT_FALSE(OnboardingStep::stepType(text)) << '"' << text << '"';
}

TEST(OnboardingFlows, TheFlowOfEachKind)
{
    EXPECT_EQ(OnboardingFlow(FlowType::simpleAuthentication), flowOf({Type::signIn}));
    EXPECT_EQ(OnboardingFlow(FlowType::setupNewDevice), flowOf({Type::setupDevice, Type::configureDevice, Type::success}));
    EXPECT_EQ(OnboardingFlow(FlowType::setupNewDevice), OnboardingFlow(FlowType::demo));
    EXPECT_TRUE(OnboardingFlow().isEmpty());
    EXPECT_TRUE(OnboardingFlow(std::vector<OnboardingStep>{}).isEmpty());
}

TEST(OnboardingFlows, JoiningAndEquality)
{
    const OnboardingFlow signIn(FlowType::simpleAuthentication);
    const OnboardingFlow device(FlowType::setupNewDevice);
    EXPECT_EQ(OnboardingFlow() + signIn, signIn);
    EXPECT_EQ(signIn + OnboardingFlow(), signIn);
    EXPECT_EQ(signIn + device, flowOf({Type::signIn, Type::setupDevice, Type::configureDevice, Type::success}));
    EXPECT_NE(signIn + device, signIn);
    // Order is part of equality: both sides hold the same four steps, but one begins with
    // setupDevice and the other with signIn.
    EXPECT_NE(device + signIn, signIn + device);
    EXPECT_EQ(flowOf({Type::signIn}), signIn);
    // Repetitions stay; the operands do not change.
    const OnboardingFlow doubled = device + device;
    // Three steps joined to three give six, and the first success stays in the middle.
    EXPECT_EQ(doubled, flowOf({Type::setupDevice, Type::configureDevice, Type::success, Type::setupDevice,
                               Type::configureDevice, Type::success}));
    EXPECT_EQ(device.steps().size(), 3u);
    EXPECT_TRUE((signIn + device).contains(Type::setupDevice));
    EXPECT_FALSE(signIn.contains(Type::setupDevice));
}

}  // namespace quiven
