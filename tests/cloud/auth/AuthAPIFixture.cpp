/*
 * Runs the sign-in tests against one mock cloud per process and turns the client's asynchronous
 * completions into plain return values. A helper makes a Pending, starts the client call with a
 * completion that fills it, and blocks in await until that has happened or the time is up. Since
 * the mock and its log outlive a test, SetUp notes the last log entry and logged() returns only
 * what came later; TearDown removes injected faults. The mock has to be running before a client
 * looks up its addresses, which SetUp ensures by calling mock().
 */
#include "AuthAPIFixture.h"
#include "platform/oslog/Immortal.h"

#include "support/MockEnvironments.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>


using nlohmann::json;
using quiven::AuthAPIClient;

namespace {

// Started on first use and kept for the process: the environment table is read only once.
std::unique_ptr<sim::cloud::CloudMock> startMock()
{
    sim::cloud::ServiceOptions o;
    // The tests compare full targets and bodies, passwords and tokens included, so the mock's log
    // has to keep them.
    o.redactLog = false;
    o.scenario = {{"orgs", {{{"org_id", "a0000000-0000-4000-8000-00000000000a"}, {"org_name", "Acme"}}}},
                  {"users",
                   {{{"email", kAlice}, {"password", kPassword}, {"org_id", "a0000000-0000-4000-8000-00000000000a"}},
                    {{"email", "carol@acme.test"}, {"password", kPassword}, {"activated", false},
                     {"org_id", "a0000000-0000-4000-8000-00000000000a"}}}}};
    // Hands the mock the state of the shared simulated devices, so that both sides agree on the
    // devices whose tokens are used to sign in.
    o.simState = AuthAPIFixture::devices().state();
    auto m = sim::cloud::CloudMock::start(o);
    if (!m) {
        ADD_FAILURE() << m.error();
        // Without the mock there is nothing to test against, and mock() would go on to dereference
        // an empty pointer.
        std::abort();
    }
    quiven::test::pointEnvironmentsAt(**m, quiven::test::temporaryFolder("quiven-auth-test") + "/environments.json", kClient);
    return std::move(*m);
}

// Shared by the waiting test and the completion, which may run on another thread; m guards the
// other fields. Both sides hold it by shared_ptr, so a completion that arrives after the wait has
// timed out still writes to live memory.
struct Pending {
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    Outcome seen;
};

Outcome await(const std::shared_ptr<Pending>& p)
{
    std::unique_lock lock(p->m);
    // Set under the lock as soon as the client call has returned. A completion that ran earlier
    // saw false and recorded that in returnedFirst.
    p->returned = true;
    // The predicate looks at the call count, so a completion that ran before the wait began is not
    // missed. After 30 s the test is marked as failed and the outcome is returned as it stands.
    if (!p->cv.wait_for(lock, std::chrono::seconds(30), [&] { return p->seen.calls > 0; }))
        ADD_FAILURE() << "no completion within 30 s";
    return p->seen;
}

AuthAPIClient::TokenCompletion tokenDone(const std::shared_ptr<Pending>& p)
{
    return [p](std::optional<quiven::AuthAPIAuthorizeResponse> reply, std::optional<quiven::AuthAPIFailure> failure) {
        std::lock_guard lock(p->m);
        ++p->seen.calls;
        p->seen.returnedFirst = p->returned;
        p->seen.reply = std::move(reply);
        p->seen.failure = std::move(failure);
        p->cv.notify_all();
    };
}

}  // namespace

SimDevices& AuthAPIFixture::devices()
{
    static SimDevices shared;
    return shared;
}

sim::cloud::CloudMock& AuthAPIFixture::mock()
{
    // Never destroyed: pool threads may still reach it at exit.
    static const platform::oslog::Immortal<std::unique_ptr<sim::cloud::CloudMock>> shared(startMock());
    return **shared;
}

std::string AuthAPIFixture::signInBase() { return mock().authBase() + "v1/oidc/"; }

// Only entries numbered above firstSeq_ belong to this test. If the log already runs to 41,
// logged() starts at 42.
void AuthAPIFixture::SetUp()
{
    const json log = mock().control({{"op", "log"}});
    for (const auto& e : log["entries"])
        firstSeq_ = std::max<uint64_t>(firstSeq_, e.value("seq", uint64_t(0)));
    capture_ = std::make_unique<platform::oslog::ScopedCapture>();
}

void AuthAPIFixture::TearDown()
{
    // Injected faults live in the shared mock and would otherwise reach the next test.
    mock().control({{"op", "inject"}, {"clear", true}});
    capture_.reset();
}

Outcome AuthAPIFixture::signInUser(const AuthAPIClient& client, const std::string& username,
                                   const std::string& password)
{
    auto p = std::make_shared<Pending>();
    client.authorizeUser(username, password, tokenDone(p));
    return await(p);
}

Outcome AuthAPIFixture::signInDevice(const AuthAPIClient& client, const std::string& token)
{
    auto p = std::make_shared<Pending>();
    client.authorizeDevice(token, tokenDone(p));
    return await(p);
}

Outcome AuthAPIFixture::refresh(const AuthAPIClient& client, const std::string& refreshToken)
{
    auto p = std::make_shared<Pending>();
    client.tokenFromRefresh(refreshToken, tokenDone(p));
    return await(p);
}

Outcome AuthAPIFixture::reset(const AuthAPIClient& client, const std::string& email)
{
    auto p = std::make_shared<Pending>();
    auto done = tokenDone(p);
    // This operation reports only a failure, so the reply is filled with std::nullopt to fit the
    // common completion. Success then shows as an absent failure, which describe() turns into
    // "none".
    client.resetPassword(email, [done](std::optional<quiven::AuthAPIFailure> failure) {
        done(std::nullopt, std::move(failure));
    });
    return await(p);
}

// Signs in through the plain CloudAPI and returns the access and refresh tokens as the service
// wrote them. Both are empty if no usable reply came.
std::pair<std::string, std::string> AuthAPIFixture::rawTokenPair()
{
    quiven::CloudAPI signIn(signInBase());
    auto p = std::make_shared<Pending>();
    std::string body;
    signIn.rawApiDataRequest("authorize", "GET", std::nullopt,
                             quiven::CloudAPI::QueryItems{{"scope", "openid renewable_grant"},
                                                          {"response_type", "id_token token"},
                                                          {"client_id", kClient},
                                                          {"qca_username", kAlice},
                                                          {"qca_password", kPassword}},
                             true, {}, false, std::nullopt,
                             [p, &body](std::optional<std::string> data, std::optional<quiven::HTTPResponse>,
                                        std::optional<quiven::CloudAPIError>) {
                                 std::lock_guard lock(p->m);
                                 // Written before the count goes up and under the same lock, so
                                 // await cannot wake to a body that is still unfilled. A missing
                                 // reply becomes an empty object, whose tokens read as empty.
                                 body = data.value_or("{}");
                                 ++p->seen.calls;
                                 p->cv.notify_all();
                             });
    await(p);
    std::lock_guard lock(p->m);
    // Parsing with exceptions turned off gives a discarded value for bad text. That is not an
    // object, so the check below covers it too.
    const json reply = json::parse(body, nullptr, false);
    if (!reply.is_object())
        return {};
    return {reply.value("access_token", ""), reply.value("refresh_token", "")};
}

void AuthAPIFixture::inject(json spec)
{
    spec["op"] = "inject";
    auto answer = mock().control(spec);
    // A failed ASSERT returns from this function only; the calling test is marked as failed but
    // goes on.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}

std::vector<json> AuthAPIFixture::logged(const std::string& targetPrefix) const
{
    std::vector<json> out;
    const json log = mock().control({{"op", "log"}});  // kept: the loop reads into it
    // rfind from position 0 tests for a prefix, so a target matches whatever query follows it.
    // Entries are copied because the log is gone when the function returns.
    for (const auto& e : log["entries"])
        if (e.value("seq", uint64_t(0)) > firstSeq_ && e.value("target", "").rfind(targetPrefix, 0) == 0)
            out.push_back(e);
    return out;
}

std::vector<std::string> AuthAPIFixture::logLines() const
{
    std::vector<std::string> out;
    for (const auto& r : capture_->records())
        out.push_back(r.message);
    return out;
}

// Gives the tests one string to compare: "none" without a failure, the service's error name such
// as "InvalidRefreshTokenError", or code and text for a CloudAPIError.
std::string describe(const std::optional<quiven::AuthAPIFailure>& failure)
{
    if (!failure)
        return "none";
    if (const auto* named = std::get_if<quiven::AuthAPIError>(&*failure))
        return std::string(named->rawValue());
    const auto& core = std::get<quiven::CloudAPIError>(*failure);
    return std::string(core.code()) + ": " + core.text();
}
