// Every HTTP road of the cloud client before a redirect. One to another origin is the request's
// answer (the Part's outcome for that status), and the other origin receives nothing at all, so
// neither the "Authorization", a cookie nor the body can reach it. One within the origin is
// followed, keeping the request's credentials and, for a 307, its method and body; the sign-in
// requests, which carry a password or a refresh token, follow none.
#include "Roads.h"

#include "cloud/api/QuivenAPIClient.h"
#include "cloud/auth/AuthAPIClient.h"
#include "cloud/core/CloudAPI.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/firmware/FirmwareAPIClient.h"
#include "platform/crash/CrashUploader.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using Json = nlohmann::json;
using namespace quiven;

namespace {

constexpr const char* kToken = "tok-roads";
constexpr const char* kCrashKey = "0123456789abcdef0123456789abcdef";

// The smallest typed body: the result of the typed roads and, in the 307 row, the request's body
// too. Its one field matches the document at the redirect's destination, so a followed request
// gives "moved".
struct Named {
    std::string name;
};

}  // namespace

// An explicit specialization has to be declared from a namespace that encloses the template's own,
// which an unnamed namespace is not. That is why the unnamed namespace closes before this and
// opens again after it.
template <>
struct quiven::json::Coder<Named> {
    static Result<Named> decode(const Node& node)
    {
        QV_TRY(auto object, ObjectReader::from(node));
        Named n;
        QV_TRY(n.name, object.required<std::string>("name"));
        return n;
    }
    static Value encode(const Named& n)
    {
        ObjectWriter w;
        w.set("name", n.name);
        return w.take();
    }
};

namespace {

using roads::answer;
using roads::describe;

// Folds a typed completion into one text, looking at the value first, then the API's own error,
// then the CloudAPIError, and giving "nothing" when all three are empty. For {"name":"moved"} the
// value is set and show makes it "result moved".
template <class T, class E>
CloudAPI::TypedCompletion<T, E> typedText(std::function<void(std::string)> say, std::function<std::string(const T&)> show)
{
    return [say = std::move(say), show = std::move(show)](std::optional<T> value, std::optional<E> apiError,
                                                         std::optional<CloudAPIError> error) {
        say(value ? show(*value) : apiError ? std::string(apiError->code()) : error ? describe(*error) : "nothing");
    };
}

// Reads the whole file as raw bytes into the caller's string and returns that same string, so the
// result lives as long as the argument. The path must be present, so callers look at the error
// first. A file that can't be opened gives an empty text.
const std::string& fileText(const std::optional<std::filesystem::path>& file, std::string& into)
{
    std::ifstream in(*file, std::ios::binary);
    into.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return into;
}

struct Road {
    std::string name;
    std::string origin;  // the listener the request goes to first: "api" or "auth"
    std::string method, path;
    int status = 302;    // of the redirect
    // Makes the request and blocks until its outcome can be told as text. The loop calls it twice
    // for each row, so it must set up again whatever a run uses up.
    std::function<std::string()> send;
    // False for the roads that take a redirect as the final answer even within the origin; the
    // loop then expects a single request in both cases.
    bool follows = true;
    // The header field (lower case) the followed request must still carry, and its value.
    std::optional<std::pair<std::string, std::string>> credential = std::pair<std::string, std::string>{
        "authorization", std::string("Bearer ") + kToken};
    std::string crossOutcome, sameOutcome;
};

class RedirectRoads : public Roads {
protected:
    std::string base(const std::string& listener) const
    {
        return listener == "api" ? mock->apiBase() : mock->authBase();
    }
};

TEST_F(RedirectRoads, FollowOnlyWithinTheOriginAndSendNothingElsewhere)
{
    // Ends in a slash, as the paths below are appended without one: api + "42" is requested as
    // /42.
    const std::string api = mock->apiBase();
    const CloudAPI core(api);
    const AuthAPIClient signIn(NetworkEnvironment::development);
    const FirmwareAPIClient firmware("1.0", "14.4", "Mac15,3", 1, NetworkEnvironment::development);
    QuivenAPIClient client;
    client.updateAccessToken(kToken);
    const std::string crashReport = quiven::test::temporaryFolder("qv-roads-crash") + "/report.json";
    const std::string movedJson = R"({"name":"moved"})";
    // Body of the redirect answer itself, for 302 and 307 alike. An outcome that holds it shows
    // that the client stopped at the redirect; one that depends on movedJson shows that it went
    // on.
    const std::string found = R"({"detail":"Found"})";

    auto named = [](const Named& n) { return "result " + n.name; };
    // The lambdas hold the clients and strings above by reference, so the table must stay within
    // this scope. Where a client expects another shape than movedJson, its decode error is the
    // sign that the second request was answered.
    const std::vector<Road> roads = {
        {"typed core", "api", "GET", "/roads/typed", 302,
         [&] {
             return answer([&](auto say) {
                 core.apiRequest<Named, DeviceAPIError>("roads/typed", "GET", kToken, std::nullopt, false, std::nullopt,
                                                        typedText<Named, DeviceAPIError>(say, named));
             });
         },
         true, {}, "CLOUD_SERVER_ERROR " + found, "result moved"},
        {"typed core, 307 of a POST", "api", "POST", "/roads/typed-post", 307,
         [&] {
             return answer([&](auto say) {
                 core.apiRequest<Named, DeviceAPIError, Named>("roads/typed-post", "POST", kToken, std::nullopt, false,
                                                               std::nullopt, Named{"sent"},
                                                               typedText<Named, DeviceAPIError>(say, named));
             });
         },
         true, {}, "CLOUD_SERVER_ERROR " + found, "result moved"},
        {"raw data", "api", "GET", "/roads/raw", 302,
         [&] {
             return answer([&](auto say) {
                 core.rawApiDataRequest("roads/raw", "GET", kToken, std::nullopt, false, {}, true, std::nullopt,
                                        [say](auto data, auto response, auto error) {
                                            // A redirect that isn't followed is no error on the
                                            // raw roads: the completion gets the response with
                                            // status 302 and its body, hence "302
                                            // {"detail":"Found"}". The response is read only when
                                            // there is no error.
                                            say(error ? describe(*error)
                                                      : std::to_string(response->statusCode) + " " + data.value_or(""));
                                        });
             });
         },
         true, {}, "302 " + found, "200 " + movedJson},
        {"raw download", "api", "GET", "/roads/download", 302,
         [&] {
             return answer([&](auto say) {
                 core.rawApiDownloadRequest("roads/download", "GET", kToken, std::nullopt, false, {}, true, std::nullopt,
                                            [say](auto file, auto response, auto error) {
                                                std::string text;
                                                say(error ? describe(*error)
                                                          : std::to_string(response->statusCode) + " " + fileText(file, text));
                                            });
             });
         },
         true, {}, "302 " + found, "200 " + movedJson},
        {"key set", "api", "GET", "/roads/keys/verification_keys", 302,
         [&] {
             return answer([&](auto say) {
                 // The base is lengthened so that the key request goes to
                 // /roads/keys/verification_keys, the route of this row. The moved document holds
                 // no key set, so following ends in CLOUD_INVALID_RESPONSE instead of a count.
                 CloudAPI(api + "roads/keys/").keys([say](auto keys, auto error) {
                     say(error ? describe(*error) : std::to_string(keys->keys.size()) + " keys");
                 });
             });
         },
         true, std::nullopt, "CLOUD_SERVER_ERROR " + found, "CLOUD_INVALID_RESPONSE"},
        {"awaitable client", "api", "GET", "/account/v2/qca/user/*", 302,
         [&] {
             // The star in the route stands for the address that this client puts in the path. Its
             // error text names the status too, so this row expects "HTTP 302" and the next one
             // "HTTP 307".
             auto user = await(client.retrieveUser("alice@acme.test"));
             return user ? "user" : describe(user.error());
         },
         true, {}, "CLOUD_SERVER_ERROR HTTP 302. Body: " + found, "CLOUD_DECODE_FAILED"},
        {"awaitable client, 307 of a POST", "api", "POST", "/account/v2/qca/org/enroll/*", 307,
         [&] {
             OrgEnrollRequestDTO request{"Pa55-word!", {true, {}}, std::nullopt, "Roads", {"A", "B"},
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt};
             auto enrolled = await(client.enroll("new@acme.test", request));
             return enrolled ? "enrolled" : describe(enrolled.error());
         },
         true, {}, "CLOUD_SERVER_ERROR HTTP 307. Body: " + found, "CLOUD_DECODE_FAILED"},
        {"user sign-in", "auth", "GET", "/v1/oidc/authorize", 302,
         [&] {
             return answer([&](auto say) {
                 signIn.authorizeUser("alice@acme.test", "Corr3ct-horse!", [say](auto reply, auto failure) {
                     say(failure ? describe(*failure) : "tokens");
                 });
             });
         },
         false, std::nullopt, "CLOUD_NOT_SUPPORTED", "CLOUD_NOT_SUPPORTED"},
        {"token refresh", "auth", "POST", "/v1/oidc/token", 307,
         [&] {
             return answer([&](auto say) {
                 signIn.tokenFromRefresh(roads::kRefreshToken,
                                         [say](auto reply, auto failure) { say(failure ? describe(*failure) : "tokens"); });
             });
         },
         false, std::nullopt, "CLOUD_SERVER_ERROR " + found, "CLOUD_SERVER_ERROR " + found},
        {"password reset", "auth", "GET", "/v1/util/reset_password/*", 302,
         [&] {
             return answer([&](auto say) {
                 // This completion has a failure and nothing else, so an empty one is the success.
                 // The moved document is accepted although it says nothing of a reset.
                 signIn.resetPassword("alice@acme.test", [say](auto failure) { say(failure ? describe(*failure) : "reset"); });
             });
         },
         true, std::nullopt, "CLOUD_SERVER_ERROR " + found, "reset"},
        {"firmware catalogue", "api", "GET", "/firmware/v1/firmware/image/quiven-dorvex/versions", 302,
         [&] {
             return answer([&](auto say) {
                 firmware.getVersions(FirmwareAPIImageName::dorvex, std::nullopt, std::nullopt, std::nullopt, "1.0",
                                      "Dorvex", kToken,
                                      typedText<std::vector<FirmwareAPIMetadata>, FirmwareAPIError>(
                                          say, [](const auto& v) { return std::to_string(v.size()) + " images"; }));
             });
         },
         true, {}, "CLOUD_SERVER_ERROR " + found, "CLOUD_DECODE_FAILED"},
        {"firmware download", "api", "GET", "/firmware/v1/firmware/image/quiven-dorvex/version/1.0", 302,
         [&] {
             return answer([&](auto say) {
                 firmware.downloadImage(FirmwareAPIImageName::dorvex, "1.0", kToken, [say](auto file, auto name, auto failure) {
                     say(failure ? describe(*failure) : "file " + name.value_or(""));
                 });
             });
         },
         true, {}, "CLOUD_SERVER_ERROR " + found, "CLOUD_INVALID_RESPONSE"},
        {"crash uploader, 307 of a POST", "api", "POST", "/42", 307,
         [&] {
             // A delivered report is removed, and that removal is the outcome read below, so the
             // file is written anew for each pass. The unnamed stream closes at the end of this
             // statement, before send is called.
             std::ofstream(crashReport) << "{}";
             platform::crash::CrashUploader::send({{crashReport, R"({"event":"crash"})"}},
                                                  platform::crash::CrashDsn{api + "42", kCrashKey}, {});
             // Looking at the file before the upload has ended would read "kept" too early; a
             // timeout gets a text of its own, which matches neither expectation.
             if (!platform::crash::CrashUploader::wait(std::chrono::seconds(60)))
                 return std::string("still sending");
             return std::string(std::filesystem::exists(crashReport) ? "kept" : "sent");
         },
         true, std::pair<std::string, std::string>{"x-quiven-crash-key", kCrashKey}, "kept", "sent"},
    };

    for (const Road& road : roads) {
        for (const bool within : {false, true}) {
            SCOPED_TRACE(road.name + (within ? ", within the origin" : ", to another origin"));
            const std::string slug = road.path.substr(road.path.find_first_not_of('/'));
            // The row's index, taken from its address in the vector, which works because road is a
            // reference and not a copy. The second row gets "roads/moved/1", so each row has a
            // destination of its own.
            const std::string moved = "roads/moved/" + std::to_string(&road - roads.data());
            const std::string elsewhere = road.origin == "api" ? "auth" : "api";
            inject({{"route", road.method + " " + road.path},
                    {"kind", "redirect"},
                    {"status", road.status},
                    {"location", base(within ? road.origin : elsewhere) + moved}});
            // Named without a method, since the followed request may be a GET or the original
            // POST.
            inject({{"route", "/" + moved}, {"kind", "raw"}, {"status", 200}, {"content_type", "application/json"},
                    {"body", movedJson}});
            // Throws away what was logged so far, so that the entries read after send belong to
            // this request.
            logged();

            EXPECT_EQ(road.send(), within ? road.sameOutcome : road.crossOutcome);

            // Reads both listeners, so a request that reached the other origin would be in the
            // list and fail the loop below.
            const std::vector<Json> sent = logged();
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.front()["listener"], road.origin);
            for (const Json& e : sent)
                EXPECT_EQ(e["listener"], road.origin) << e.dump();
            if (within && road.follows) {
                ASSERT_EQ(sent.size(), 2u);
                const Json& next = sent[1];
                EXPECT_EQ(next["target"], "/" + moved);
                EXPECT_EQ(next["method"], road.status == 307 ? road.method : "GET");
                if (road.credential) {
                    EXPECT_EQ(next["headers"].value(road.credential->first, ""), road.credential->second);
                }
                if (road.status == 307) {
                    EXPECT_EQ(next["body"], sent[0]["body"]);
                    // Two empty bodies would be equal too, so the comparison needs this check
                    // beside it. A 307 row that follows must therefore send a body.
                    EXPECT_FALSE(next["body"].get<std::string>().empty());
                }
            } else {
                EXPECT_EQ(sent.size(), 1u);
            }
            // Both switches go before the next pass, which sets the same routes with another
            // location.
            mock->control({{"op", "inject"}, {"clear", true}});
        }
    }
}

}  // namespace
