/*
 * Checks the summaries that ProjectSecurityState builds for a project. One test makes a summary
 * with each builder, runs storedKelvora through the combinations of its inputs, and holds all of
 * them against the rules in invariantsHold. The other takes its times from KelvoraManager and
 * checks that they strictly rise, which is what keeps two otherwise equal summaries apart.
 */
#include "kelvora/KelvoraManager.h"
#include "kelvora/ProjectSecurityState.h"

#include "KelvoraTestSupport.h"

#include <vector>

using namespace quiven;
using State = KelvoraSignatureState;

namespace {

// What must hold of every summary the manager shows.
::testing::AssertionResult invariantsHold(const ProjectSecurityState& s)
{
    // This compares presence and not value: revoked set to true with expired set to false passes,
    // while one set and the other empty does not.
    if (s.isKelvoraRevoked.has_value() != s.isKelvoraExpired.has_value())
        return ::testing::AssertionFailure() << "one cloud flag without the other";
    if (!s.hasKelvora) {
        // An optional that holds false still counts as a flag here. Looking at revoked alone is
        // enough, since the check above has shown that expired is present exactly when it is.
        if (s.isKelvoraRevoked)
            return ::testing::AssertionFailure() << "cloud flags without a Kelvora";
        if (s.hasKeyPair)
            return ::testing::AssertionFailure() << "a key pair without a Kelvora";
        // Without a Kelvora two states remain: noKelvora gives unknown and invalidKelvora gives
        // invalid.
        if (s.kelvoraSignatureState != State::unknown && s.kelvoraSignatureState != State::invalid)
            return ::testing::AssertionFailure() << "a judged signature without a Kelvora";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ProjectSecurityStateTest, EverySummaryTheBuildersMakeKeepsTheInvariants)
{
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1712345678));
    std::vector<ProjectSecurityState> built{ProjectSecurityState::noKelvora("u", "o", "p", t),
                                            ProjectSecurityState::invalidKelvora("u", "o", "p", t)};
    // No cloud answer at all, then the four combinations of the two flags.
    std::vector<std::optional<ProjectSecurityState::CloudStatus>> clouds{
        std::nullopt, {{false, false}}, {{true, false}}, {{false, true}}, {{true, true}}};
    for (State signature : {State::valid, State::unverifiable})
        for (bool keyPair : {false, true})
            for (const auto& cloud : clouds) {
                built.push_back(ProjectSecurityState::storedKelvora("u", "o", "p", signature, keyPair, cloud, t));
                // The reference points into the vector and holds only until the next push_back,
                // which may move the elements.
                const ProjectSecurityState& s = built.back();
                EXPECT_TRUE(s.hasKelvora);
                EXPECT_EQ(s.kelvoraSignatureState, signature);
                EXPECT_EQ(s.hasKeyPair, keyPair);
                // A missing cloud answer must leave the flag empty; false would claim that the
                // cloud had been asked.
                EXPECT_EQ(s.isKelvoraRevoked, cloud ? std::optional(cloud->revoked) : std::nullopt);
                EXPECT_EQ(s.isKelvoraExpired, cloud ? std::optional(cloud->expired) : std::nullopt);
            }
    // The first 2, plus 2 signatures times 2 key pair values times 5 cloud answers: 2 + 20 = 22.
    ASSERT_EQ(built.size(), 22u);
    for (const auto& s : built) {
        EXPECT_TRUE(invariantsHold(s));
        EXPECT_EQ(std::tie(s.userId, s.orgId, s.projectId), std::make_tuple("u", "o", "p"));
        EXPECT_EQ(s.updatedAt, t);
    }

    // The two summaries made in the initialiser list differ only in their signature state.
    EXPECT_EQ(built[0], ProjectSecurityState("u", "o", "p", false, std::nullopt, std::nullopt, State::unknown, false, t));
    EXPECT_EQ(built[1], ProjectSecurityState("u", "o", "p", false, std::nullopt, std::nullopt, State::invalid, false, t));
}

TEST(ProjectSecurityStateTest, TwoSummariesInARowDifferInTheirTime)
{
    KelvoraManager manager;
    auto first = ProjectSecurityState::noKelvora("u", "o", "p", manager.now());
    auto second = ProjectSecurityState::noKelvora("u", "o", "p", manager.now());
    EXPECT_LT(first.updatedAt, second.updatedAt);
    // The ids and builder are the same, so only updatedAt can make them unequal.
    EXPECT_NE(first, second);

    // Many readings in a tight loop never repeat a time, whatever the clock's resolution.
    auto previous = manager.now();
    // Two readings within one tick of a coarse clock would be equal, so the manager itself has to
    // move the time on. The assertion stops at the first repeat.
    for (int i = 0; i < 10000; ++i) {
        auto next = manager.now();
        ASSERT_GT(next, previous);
        previous = next;
    }
}
