// The mock client answers from the bundle's canned files and from nothing else; the holder makes
// it in mock mode. The content types are matched exactly.
#include "ApiTest.h"

#include <tuple>
#include <vector>

#include "cloud/api/ContentTypes.h"
#include "cloud/api/MockQuivenAPIClient.h"
#include "cloud/api/Projects.h"
#include "cloud/api/QuivenAPI.h"

using namespace quiven;

namespace {

// Builds on the service fixture although the mock client should not need it: the service's log is
// what proves that no request left.
class MockClientTest : public ApiTest {
protected:
    MockQuivenAPIClient mock;
};

// Works for any result and error type, since a call without a canned file fails with the same
// PlatformError whatever it was meant to return.
template <class T, class E>
void expectNoCannedReply(const std::expected<T, CloudFailure<E>>& result)
{
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<PlatformError>(result.error()), (PlatformError{"Invalid URL", 404, {}}));
}

}  // namespace

// The two calls that succeed are those whose endpoints name a mock file; their arguments, such as
// "any", do not affect the answer. The others stand for endpoints that name none.
TEST_F(MockClientTest, TheTwoCannedRepliesDecodeAndEveryOtherCallFails)
{
    mock.updateDeviceToken("kept");
    const auto projects = await(mock.listProjects("any"));
    ASSERT_TRUE(projects);
    EXPECT_EQ(projects->size(), 2u);
    const auto kelvora = await(mock.generateKelvora("any", std::nullopt, KelvoraRequestDTO{"n", "h"}));
    ASSERT_TRUE(kelvora);
    EXPECT_FALSE(kelvora->id.empty());

    expectNoCannedReply(await(mock.getProject("any")));
    expectNoCannedReply(await(mock.retrieveUser("alice@acme.test")));
    expectNoCannedReply(await(mock.deleteSecret("f", "k", std::nullopt)));
    expectNoCannedReply(await(mock.retrieveDevice("f", std::nullopt)));

    // A canned file that is not the result type: the decoder's own error.
    const auto wrong = await(mock.request<KelvoraDTO, ProjectsAPIError>(Projects::listProjects("any")));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(std::holds_alternative<json::DecodeError>(wrong.error()));

    // The device token set at the start is still waiting after all these calls, whereas a request
    // of the real client uses it up.
    EXPECT_EQ(mock.state().tokenForRequest(), "kept");
    EXPECT_TRUE(sent().empty());
}

// The environment is stored in the shared configuration, not in the holder, so it outlasts the
// beta block. The later holders store development again, which the tests that follow rely on.
TEST_F(MockClientTest, TheHolderStoresItsEnvironmentAndMakesTheClientOfItsMode)
{
    {
        QuivenAPI beta(true, NetworkEnvironment::beta);
        // Beta's base is the sign-in listener's address in the table written for this run, so the
        // stored environment can be told from development.
        EXPECT_EQ(NetworkConfiguration::shared().getBaseURL(), service->authBase());
        // Endpoints read the address afresh: the port of the environment stored last.
        EXPECT_EQ(Projects::getProject("p").port(), service->ports().auth);
    }
    QuivenAPI mocked(true, NetworkEnvironment::development);
    EXPECT_NE(dynamic_cast<MockQuivenAPIClient*>(&mocked.client()), nullptr);
    EXPECT_TRUE(await(mocked.client().listProjects(kAcme)));
    QuivenAPI real(false, NetworkEnvironment::development);
    // The pointer form of dynamic_cast gives null for another type instead of throwing.
    EXPECT_EQ(dynamic_cast<MockQuivenAPIClient*>(&real.client()), nullptr);
    EXPECT_NE(dynamic_cast<QuivenAPIClient*>(&real.client()), nullptr);
}

TEST(ContentTypesTest, TextsMatchExactly)
{
    const std::vector<std::tuple<ContentTypes, const char*>> table = {
        {ContentTypes::quivenFirmware, "application/vnd.quiven.fw"},
        {ContentTypes::quivenCoreDumpCompressed, "application/vnd.quiven.core.qvn+gzip"},
        {ContentTypes::quivenGenericCompressed, "application/vnd.quiven.generic+gzip"},
    };
    for (const auto& [type, text] : table) {
        EXPECT_EQ(rawValue(type), text);
        EXPECT_EQ(contentTypesFromRawValue(text), type);
    }
    // Another letter case, a trailing blank and an empty text each match nothing: input is neither
    // folded nor trimmed.
    EXPECT_EQ(contentTypesFromRawValue("APPLICATION/VND.QUIVEN.FW"), std::nullopt);
    EXPECT_EQ(contentTypesFromRawValue("application/vnd.quiven.fw "), std::nullopt);
    EXPECT_EQ(contentTypesFromRawValue(""), std::nullopt);
}
