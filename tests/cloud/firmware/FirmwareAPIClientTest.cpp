// Listing and describing the catalogue's images against the mock service: the six headers, the
// query cases, a device version that could end its header, what fails a list, the version as one
// path segment, and the environment that a new client stores.
#include "FirmwareFixture.h"

#include "cloud/core/NetworkConfiguration.h"
#include "platform/oslog/OSLog.h"

using Json = nlohmann::json;
using namespace quiven;

namespace {

using Versions = std::tuple<std::optional<std::vector<FirmwareAPIMetadata>>, std::optional<FirmwareAPIError>,
                            std::optional<CloudAPIError>>;

// Blocks until the client's completion has run and returns its three arguments as a tuple: list,
// named error, general error. The image and the model are fixed. The model "Dorvex 12,Pro" holds a
// space and a comma so that its percent-encoding shows in the header, and the default device
// version holds a space and parentheses, which must go out unchanged.
Versions versions(const FirmwareAPIClient& client, std::optional<std::vector<FirmwareAPISuffixBuildAttr>> attrs,
                  std::optional<FirmwareAPIStabilityClass> stability, std::optional<FirmwareAPITag> tag,
                  const std::string& token, const std::string& deviceVersion = "2.1.8 (b41)")
{
    return FirmwareFixture::wait<std::optional<std::vector<FirmwareAPIMetadata>>, std::optional<FirmwareAPIError>,
                                 std::optional<CloudAPIError>>([&](auto done) {
        client.getVersions(FirmwareAPIImageName::dorvex, attrs, stability, tag, deviceVersion, "Dorvex 12,Pro", token,
                           done);
    });
}

// Keeps the order of the list, so a comparison with the result checks the order of the entries as
// well as their versions.
std::vector<std::string> versionTexts(const std::vector<FirmwareAPIMetadata>& list)
{
    std::vector<std::string> out;
    for (const auto& m : list)
        out.push_back(m.version);
    return out;
}

}  // namespace

class FirmwareCatalogue : public FirmwareFixture {};

// With no filter given the target has no query at all, not even a question mark. SetUp has already
// signed in and moved the log position past that, so the list request is the only entry that this
// test reads.
TEST_F(FirmwareCatalogue, AListGoesOutWithTheSixHeadersAsTheClientEncodesThem)
{
    const auto [list, named, failure] = versions(client(), std::nullopt, std::nullopt, std::nullopt, token());
    ASSERT_TRUE(list) << (failure ? failure->failureReason() : "");
    // The order is newest first by number: 2.1.10 stands before 2.1.9, where a descending sort by
    // text would swap them. The catalogue's tessuk image is absent because the request names
    // dorvex.
    EXPECT_EQ(versionTexts(*list), (std::vector<std::string>{"2.2.0", "2.1.10", "2.1.9"}));
    const auto sent = logged();
    // An assertion rather than an expectation, since the next lines index the first entry. Exactly
    // one entry also shows that the list took a single request.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["target"], "/firmware/v1/firmware/image/quiven-dorvex/versions");
    const Json& h = sent[0]["headers"];
    EXPECT_EQ(h["x-quiven-client-feature-level"], "2");
    // The device's version text goes out as the device gave it; the model is percent-encoded.
    EXPECT_EQ(h["x-quiven-version-fw"], "2.1.8 (b41)");
    // The fixture's client is made with the bare "14.5"; the platform prefix is added on the way
    // out.
    EXPECT_EQ(h["x-quiven-version-os"], "mac_14.5");
    EXPECT_EQ(h["x-quiven-version-app"], "3.2.1");
    // The space becomes %20 and the comma %2C.
    EXPECT_EQ(h["x-quiven-hw-info-quiven-model"], "Dorvex%2012%2CPro");
    // The client is given "MacBookPro18,3". The header puts "apple^" before it and then encodes
    // the whole, so the caret turns into %5E and the comma into %2C.
    EXPECT_EQ(h["x-quiven-hw-info-host-model"], "apple%5EMacBookPro18%2C3");
    EXPECT_EQ(h["content-type"], "application/json");
    EXPECT_EQ(h["authorization"], "Bearer " + token());
}

// The refusal must come before anything is sent, reach the caller as a general requestFailed error
// rather than a named one, and leave one log line. The cases go beyond line ends: a tab and the
// delete byte are refused as well. The NUL case passes an explicit length of 7, because a plain C
// string would stop after "2.1.8" and test a harmless version.
TEST_F(FirmwareCatalogue, AVersionHoldingAControlByteIsRefusedUnsentWithOneLine)
{
    // Each would end the header's line, or be read as ending it, and let the device's text add
    // fields of its own.
    const std::pair<const char*, std::string> cases[] = {
        {"CR LF", "2.1.8\r\nX-Injected: yes"}, {"LF", "2.1.8\nX"}, {"NUL", std::string("2.1.8\0x", 7)},
        {"start of heading", "2.1.8\x01"},   {"tab", "2.1.8\t(b41)"}, {"delete", "2.1.8\x7F"},
    };
    for (const auto& [name, version] : cases) {
        SCOPED_TRACE(name);
        // Made anew in each pass, so the records compared below belong to this case alone.
        platform::oslog::ScopedCapture capture;
        const auto [list, named, failure] = versions(client(), std::nullopt, std::nullopt, std::nullopt, token(), version);
        EXPECT_FALSE(list);
        EXPECT_FALSE(named);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), CloudAPIError::Case::requestFailed) << failure->failureReason();
        // The text names the header field but does not repeat the version, so the refused bytes do
        // not reach the message.
        EXPECT_EQ(failure->text(), "the header field \"X-Quiven-Version-FW\" holds a control character");
        EXPECT_TRUE(logged().empty()) << "the service received the request";
        std::vector<std::string> lines;
        for (const auto& r : capture.records())
            lines.push_back(r.message);
        // Comparing the whole list fails on a second line as well as on a wrong one.
        EXPECT_EQ(lines, std::vector<std::string>{
                             "request failed: the header field \"X-Quiven-Version-FW\" holds a control character"});
    }
}

// An absent filter leaves its key out of the query, while an empty attribute list still sends
// "build_attrs=" and matches no image. Attributes are joined as single letters in the order given,
// so debugBuild then dirtyRepose becomes "DX" and finds 2.1.10, whose catalogue entry has D and X.
// Keys that are present keep the order build_attrs, stability_class, tag.
TEST_F(FirmwareCatalogue, TheQueryCarriesTheGivenItemsOnly)
{
    using A = FirmwareAPISuffixBuildAttr;
    struct Case {
        const char* name;
        std::optional<std::vector<A>> attrs;
        std::optional<FirmwareAPIStabilityClass> stability;
        std::optional<FirmwareAPITag> tag;
        const char* query;
        // The versions expected back, which shows that the service understood the query and not
        // just that its text is right.
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"empty attributes", std::vector<A>{}, std::nullopt, std::nullopt, "?build_attrs=", {}},
        {"D then X", std::vector<A>{A::debugBuild, A::dirtyRepose}, std::nullopt, std::nullopt, "?build_attrs=DX",
         {"2.1.10"}},
        {"R and K, major, beta", std::vector<A>{A::releaseBuild, A::releaseKeySigned}, FirmwareAPIStabilityClass::major,
         FirmwareAPITag::beta, "?build_attrs=RK&stability_class=major&tag=beta", {"2.2.0"}},
        {"support", std::nullopt, std::nullopt, FirmwareAPITag::support, "?tag=support", {"2.1.9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [list, named, failure] = versions(client(), c.attrs, c.stability, c.tag, token());
        ASSERT_TRUE(list) << (failure ? failure->failureReason() : "");
        EXPECT_EQ(versionTexts(*list), c.found);
        // Reading the log also moves its position forward, so each pass sees only its own request
        // and the count stays at one.
        const auto sent = logged();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["target"], std::string("/firmware/v1/firmware/image/quiven-dorvex/versions") + c.query);
    }
}

// Two different rules meet here: an entry may have an empty details object, but it may not lack
// the object or carry a tag outside the enumeration. One bad entry fails the whole list.
TEST_F(FirmwareCatalogue, DetailsAreOptionalButTheirObjectAndEveryTagMustFit)
{
    // Only 2.1.9 can answer this: the catalogue marks 2.1.10 as nightly and 2.2.0 as major. Its
    // entry was also set up without details.
    const auto [list, named, failure] = versions(client(), std::nullopt, FirmwareAPIStabilityClass::minor, std::nullopt, token());
    ASSERT_TRUE(list && list->size() == 1u);
    EXPECT_EQ(list->front().extra, FirmwareAPIExtraMetadata{});  // the service sent {}

    // The mock's own entries serve as the injected body, so each case differs from a valid answer
    // only by what its function changes.
    Json entries = Json::parse(mock().control({{"op", "state"}}).dump())["images"];
    // The second entry is the one that gets changed, so there must be at least two.
    ASSERT_TRUE(entries.is_array() && entries.size() >= 2) << entries.dump();
    struct Case {
        const char* name;
        // Changes one entry in place. The "nothing" case leaves it alone and proves that the
        // injected body decodes, so the failures of the other cases come from their change.
        std::function<void(Json&)> spoil;
    };
    const Case cases[] = {
        {"nothing", [](Json&) {}},
        {"an unknown tag", [](Json& e) { e["tags"].push_back("alpha"); }},
        {"no details", [](Json& e) { e.erase("extra_metadata"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json body = entries;
        // The first entry stays valid, so a client that returned the good part of a list would be
        // noticed.
        c.spoil(body[1]);
        inject({{"route", "GET /firmware/v1/firmware/image/*/versions"}, {"kind", "raw"}, {"status", 200},
                {"content_type", "application/json"}, {"body", body.dump()}});
        const auto [spoiled, spoiledNamed, spoiledFailure] = versions(client(), std::nullopt, std::nullopt, std::nullopt, token());
        if (std::string(c.name) == "nothing") {
            ASSERT_TRUE(spoiled) << (spoiledFailure ? spoiledFailure->failureReason() : "");
            EXPECT_EQ(spoiled->size(), entries.size());
            continue;
        }
        EXPECT_FALSE(spoiled);
        EXPECT_EQ(spoiledFailure, CloudAPIError::decodeFailed());
    }
}

// A slash inside a version must be encoded. Sent raw, "2.1.9/../2.1.10" could be resolved as a
// path to 2.1.10, which exists; encoded, it is one unknown version and the service answers that
// the image does not exist.
TEST_F(FirmwareCatalogue, AVersionIsOnePathSegment)
{
    const auto [one, named, failure] = wait<std::optional<FirmwareAPIMetadata>, std::optional<FirmwareAPIError>,
                                            std::optional<CloudAPIError>>([&](auto done) {
        client().getMetadata(FirmwareAPIImageName::dorvex, "2.1.10", token(), done);
    });
    ASSERT_TRUE(one) << (failure ? failure->failureReason() : "");
    EXPECT_EQ(one->extra.releaseNotes, "Nightly build");
    EXPECT_EQ(one->stability, FirmwareAPIStabilityClass::nightly);

    const auto [none, dne, other] = wait<std::optional<FirmwareAPIMetadata>, std::optional<FirmwareAPIError>,
                                         std::optional<CloudAPIError>>([&](auto done) {
        client().getMetadata(FirmwareAPIImageName::dorvex, "2.1.9/../2.1.10", token(), done);
    });
    EXPECT_FALSE(none);
    // The service's own error class arrives as the named error, the second argument of the
    // completion.
    EXPECT_EQ(dne, FirmwareAPIError(FirmwareAPIError::Case::imageDNE));
    const auto sent = logged();
    // The log was not read between the two calls, so both requests are here and the second is at
    // index 1.
    ASSERT_EQ(sent.size(), 2u);
    // The slashes become %2F while the dots stay as they are.
    EXPECT_EQ(sent[1]["target"], "/firmware/v1/firmware/image/quiven-dorvex/version/2.1.9%2F..%2F2.1.10/metadata");
}

// The constructor changes process-wide state, which outlives the client. TearDown puts the
// development environment back for the tests that follow.
TEST_F(FirmwareCatalogue, CreatingAClientStoresItsEnvironmentForTheWholeProcess)
{
    auto& configuration = NetworkConfiguration::shared();
    // Starting from beta makes the constructor's change visible, since the fixture's environment
    // table gives beta a different base address from development.
    configuration.setEnvironment(NetworkEnvironment::beta);
    const std::string betaBase = configuration.getBaseURL();
    const FirmwareAPIClient made("1", "14.5", "Mac", 2, NetworkEnvironment::development);
    EXPECT_EQ(configuration.getBaseURL(), mock().apiBase());
    // Guards the check above: if both environments had the same base, it would pass without any
    // change having been stored.
    EXPECT_NE(configuration.getBaseURL(), betaBase);
    // The service path is appended directly, so the base address has to end in a slash.
    EXPECT_EQ(made.cloud().baseURL(), mock().apiBase() + "firmware/v1");

    // Its key set is read below its own base address.
    const auto [keys, error] = wait<std::optional<CloudAPIKeys>, std::optional<CloudAPIError>>(
        [&](auto done) { made.keys(done); });
    ASSERT_TRUE(keys) << (error ? error->failureReason() : "");
    ASSERT_EQ(keys->keys.size(), 1u);
    // A search limited to position 0 returns 0 only if the key ID starts with "firmware-".
    EXPECT_EQ(keys->keys[0].keyID.rfind("firmware-", 0), 0u);
    EXPECT_EQ(logged().back()["target"], "/firmware/v1/verification_keys");
}
