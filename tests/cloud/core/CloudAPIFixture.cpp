/*
 * Turns the completion-style requests of CloudAPI into blocking calls for the tests. Each request
 * helper creates a shared Pending, starts one request whose completion holds that pointer and a
 * copy of the api, and then returns what await hands back. The completion passes through arrive,
 * which records the count and the threads before the helper's own lambda unpacks the outputs.
 * SetUp has to start the mock first, since the base addresses, the switches and the log all come
 * from it.
 */
#include "CloudAPIFixture.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

using nlohmann::json;
using quiven::CloudAPI;
using quiven::CloudAPIError;
using quiven::HTTPResponse;

quiven::json::Result<Item> quiven::json::Coder<Item>::decode(const Node& node)
{
    QV_TRY(auto object, ObjectReader::from(node));
    Item item;
    QV_TRY(item.name, object.required<std::string>("name"));
    return item;
}

quiven::json::Value quiven::json::Coder<Item>::encode(const Item& item)
{
    ObjectWriter w;
    w.set("name", item.name);
    return w.take();
}

namespace {

// One request's completion as it arrives on whichever thread, and the wait for it.
struct Pending {
    // Guards returned and seen, which the test thread and the completion's thread both touch.
    std::mutex m;
    std::condition_variable cv;
    // Set by await once it holds the lock, so a completion that runs inside the request call
    // itself still finds it false.
    bool returned = false;
    // Taken when the object is built, so a Pending has to be created on the thread that makes the
    // request.
    std::thread::id caller = std::this_thread::get_id();
    Seen seen;
};

// Shared because the completion keeps its own pointer: one that comes after await has given up
// still writes into a living object.
std::shared_ptr<Pending> pending() { return std::make_shared<Pending>(); }

// Runs inside the completion: counts it and lets `fill` take the outputs apart.
template <class Fill>
void arrive(Pending& p, const CloudAPI& api, Fill&& fill)
{
    // Held while fill runs too, so fill must not lock the same Pending or wait on it.
    std::lock_guard lock(p.m);
    ++p.seen.calls;
    p.seen.returnedFirst = p.returned;
    p.seen.onSessionQueue = api.session()->queue().isCurrent();
    p.seen.onCallerThread = std::this_thread::get_id() == p.caller;
    fill(p.seen);
    p.cv.notify_all();
}

Seen await(Pending& p, const CloudAPI& api)
{
    {
        // The inner block gives the lock up before the queue is drained below. A completion still
        // queued needs this mutex in arrive, so draining with it held would never finish.
        std::unique_lock lock(p.m);
        p.returned = true;
        // The predicate is tested before sleeping, so a completion that came before the wait began
        // is not missed.
        if (!p.cv.wait_for(lock, std::chrono::seconds(30), [&] { return p.seen.calls > 0; }))
            ADD_FAILURE() << "no completion within 30 s";
    }
    // Whatever the session still had queued has run by now.
    api.session()->queue().sync([] {});
    // Read again only after the drain: a second completion queued behind the first is then in the
    // copy, with calls at 2 instead of 1.
    std::lock_guard lock(p.m);
    return p.seen;
}

std::optional<int> statusOf(const std::optional<HTTPResponse>& response)
{
    return response ? std::optional<int>(response->statusCode) : std::nullopt;
}

}  // namespace

void CloudAPIFixture::SetUp()
{
    sim::cloud::ServiceOptions o;
    // The wire tests compare the password in a logged target and the bearer token in a logged
    // header literally, so the log has to keep them.
    o.redactLog = false;
    o.scenario = {
        {"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
        {"users", {{{"email", kAlice}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", true}}}}};
    auto m = sim::cloud::CloudMock::start(o);
    // A failure here ends SetUp with mock still null; gtest then skips the test body but runs
    // TearDown, where resetting a null pointer does nothing.
    ASSERT_TRUE(m) << m.error();
    mock = std::move(*m);
}

void CloudAPIFixture::TearDown() { mock.reset(); }

Seen CloudAPIFixture::typed(const CloudAPI& api, const std::string& path, const std::string& method,
                            const std::optional<std::string>& token, const std::optional<QueryItems>& items,
                            bool nonAlpha, const std::optional<Headers>& headers,
                            const std::optional<nlohmann::ordered_json>& body)
{
    auto p = pending();
    // Given its full type once so that both calls below, with and without a body, can take the
    // same completion.
    CloudAPI::TypedCompletion<Item, quiven::DeviceAPIError> done =
        [p, api](std::optional<Item> item, std::optional<quiven::DeviceAPIError> named, std::optional<CloudAPIError> e) {
            arrive(*p, api, [&](Seen& s) {
                // An item alone gives 1, an item together with an error gives 2; the initial -1
                // stays when no completion came.
                s.outputs = int(item.has_value()) + int(named.has_value()) + int(e.has_value());
                if (item)
                    s.result = item->name;
                if (named)
                    s.apiError = std::string(named->rawValue());
                s.error = e;
            });
        };
    // Without a body the overload that has no body parameter is called, rather than one sending an
    // empty value.
    if (body)
        api.apiRequest<Item, quiven::DeviceAPIError, quiven::json::Value>(path, method, token, items, nonAlpha, headers,
                                                                        *body, done);
    else
        api.apiRequest<Item, quiven::DeviceAPIError>(path, method, token, items, nonAlpha, headers, done);
    return await(*p, api);
}

Seen CloudAPIFixture::raw(const CloudAPI& api, const std::string& path, const std::string& method,
                          const std::optional<std::string>& token, const std::optional<QueryItems>& items,
                          bool nonAlpha, const Headers& headers, bool handleAuthErrors, std::optional<std::string> body)
{
    auto p = pending();
    api.rawApiDataRequest(path, method, token, items, nonAlpha, headers, handleAuthErrors, std::move(body),
                          [p, api](std::optional<std::string> data, std::optional<HTTPResponse> response,
                                   std::optional<CloudAPIError> e) {
                              arrive(*p, api, [&](Seen& s) {
                                  s.result = data;
                                  s.status = statusOf(response);
                                  s.error = e;
                              });
                          });
    return await(*p, api);
}

Seen CloudAPIFixture::download(const CloudAPI& api, const std::string& path, bool handleAuthErrors)
{
    auto p = pending();
    api.rawApiDownloadRequest(path, "GET", std::nullopt, std::nullopt, false, {}, handleAuthErrors, std::nullopt,
                              [p, api](std::optional<std::filesystem::path> file, std::optional<HTTPResponse> response,
                                       std::optional<CloudAPIError> e) {
                                  arrive(*p, api, [&](Seen& s) {
                                      if (file) {
                                          // Read inside the completion, because the downloaded
                                          // file is gone once the completion has returned.
                                          std::ifstream in(*file, std::ios::binary);
                                          s.result = std::string(std::istreambuf_iterator<char>(in), {});
                                      }
                                      s.status = statusOf(response);
                                      s.error = e;
                                  });
                              });
    return await(*p, api);
}

Seen CloudAPIFixture::keys(const CloudAPI& api)
{
    auto p = pending();
    api.keys([p, api](std::optional<quiven::CloudAPIKeys> keys, std::optional<CloudAPIError> e) {
        arrive(*p, api, [&](Seen& s) {
            if (keys) {
                // Set before the loop so that an empty key list gives an empty string, while
                // missing keys leave the result unset. Keys "a" and "b" give "a;b;".
                s.result = "";
                for (const auto& k : keys->keys)
                    *s.result += k.keyID + ";";
            }
            s.error = e;
        });
    });
    return await(*p, api);
}

CloudAPIFixture::QueryItems CloudAPIFixture::signInItems(const std::string& password)
{
    // The order counts: the wire test compares the whole query text, which lists the items as they
    // stand here.
    return {{"scope", "openid renewable_grant"},
            {"response_type", "id_token token"},
            {"client_id", kClient},
            {"qca_username", kAlice},
            {"qca_password", password}};
}

std::string CloudAPIFixture::accessToken()
{
    CloudAPI signIn(signInBase());
    Seen s = raw(signIn, "authorize", "GET", std::nullopt, signInItems(), true, {}, true);
    EXPECT_EQ(s.status, 200);
    // Parsing with exceptions off turns a malformed reply into a discarded value, which is no
    // object. That case, a missing reply and a reply without the field all give the empty string,
    // so callers check for it.
    auto reply = json::parse(s.result.value_or("{}"), nullptr, false);
    return reply.is_object() ? reply.value("access_token", "") : "";
}

void CloudAPIFixture::inject(json spec)
{
    // The spec is a copy, so adding the operation leaves the caller's object as it was.
    spec["op"] = "inject";
    auto answer = mock->control(spec);
    // The fatal assertion leaves only this function; the calling test is marked failed but runs
    // on.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}

void CloudAPIFixture::clearSwitches() { mock->control({{"op", "inject"}, {"clear", true}}); }

std::vector<json> CloudAPIFixture::logged(const std::string& targetPrefix)
{
    std::vector<json> out;
    const json log = mock->control({{"op", "log"}});  // kept: the loop reads into it
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. An entry without a target counts as empty text.
    for (const auto& e : log["entries"])
        if (e.value("target", "").rfind(targetPrefix, 0) == 0)
            out.push_back(e);
    return out;
}
