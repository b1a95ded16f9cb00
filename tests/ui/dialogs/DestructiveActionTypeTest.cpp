// The identifier of an erase or delete confirmation: one per action and target, whatever name
// the action carries.
#include "ui/dialogs/DestructiveActionType.h"

#include <gtest/gtest.h>

namespace {

using quiven::DestructiveActionType;
using quiven::DeviceType;
using quiven::destructiveActionIdentifier;

TEST(DestructiveActionType, IdentifierIsDeviceContainerAndActionWithoutThePayload)
{
    struct Case {
        DestructiveActionType action;
        std::optional<std::string> nguid;
        const char* id;
    };
    const std::vector<Case> cases = {
        {DestructiveActionType::eraseOrphan("Desk"), std::nullopt, "F1--eraseOrphan"},
        {DestructiveActionType::eraseDevice("Desk", DeviceType::dorvex), std::nullopt, "F1--eraseDevice"},
        {DestructiveActionType::eraseDevice("Other", std::nullopt), std::nullopt, "F1--eraseDevice"},
        {DestructiveActionType::deleteContainer("Finance"), "N7", "F1-N7-deleteContainer"},
        {DestructiveActionType::deleteContainer("Renamed"), "N7", "F1-N7-deleteContainer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(destructiveActionIdentifier("F1", c.nguid, c.action), c.id) << c.action.name();
}

TEST(DestructiveActionType, EqualOnlyForTheSameCaseAndPayload)
{
    EXPECT_EQ(DestructiveActionType::deleteContainer("A"), DestructiveActionType::deleteContainer("A"));
    EXPECT_NE(DestructiveActionType::deleteContainer("A"), DestructiveActionType::deleteContainer("B"));
    EXPECT_NE(DestructiveActionType::eraseOrphan("A"), DestructiveActionType::eraseDevice("A", std::nullopt));
    EXPECT_NE(DestructiveActionType::eraseDevice("A", std::nullopt), DestructiveActionType::eraseDevice("A", DeviceType::tessuk));
    EXPECT_EQ(DestructiveActionType::eraseDevice("A", DeviceType::tessuk).rawValue(), "eraseDevice");
}

}  // namespace
