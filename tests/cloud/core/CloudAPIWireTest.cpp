// Each request family against the mock's own routes, checked on the wire in the mock's log.
#include "CloudAPIFixture.h"

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "cloud/core/ProjectsAPIError.h"
#include "security/JSONCoders.h"

using nlohmann::json;
using quiven::CloudAPI;
using quiven::CloudAPIError;
using quiven::Date;
using quiven::DateClock;
using quiven::DeviceAPIError;
using quiven::HTTPResponse;
using quiven::ProjectsAPIError;

namespace {

// The request record, which needs only an encoder. The tests fill it by position, so reordering
// the members changes what their initialisers mean.
struct NewProject {
    std::string name;
    std::string contactInfo;
    // A sorted map, so templates are written in key order whatever order they were given in.
    std::map<std::string, std::string> deviceTemplates;
    int64_t retainTtl = 0;
    std::vector<std::string> tags;
};

// The reply record, which is only ever decoded.
struct CreatedProject {
    std::string id;
    std::string name;
    Date ts;
};

}  // namespace

template <>
struct quiven::json::Coder<NewProject> {
    // The order of these calls is the order of the fields on the wire. The POST test compares the
    // body as exact text, so moving a line or renaming a field here breaks it.
    static Value encode(const NewProject& p)
    {
        ObjectWriter w;
        w.set("project_name", p.name);
        w.set("contact_info", p.contactInfo);
        w.set("device_templates", p.deviceTemplates);
        w.set("retain_ttl", p.retainTtl);
        w.set("tags", p.tags);
        return w.take();
    }
};

template <>
struct quiven::json::Coder<CreatedProject> {
    // All three fields are asked for as required; a reply that lacks one is not a created project.
    // Other fields of the reply are not looked at.
    static Result<CreatedProject> decode(const Node& node)
    {
        QV_TRY(auto object, ObjectReader::from(node));
        CreatedProject p;
        QV_TRY(p.id, object.required<std::string>("project_id"));
        QV_TRY(p.name, object.required<std::string>("project_name"));
        QV_TRY(p.ts, object.required<Date>("project_ts"));
        return p;
    }
};

namespace {

class CloudAPIWire : public CloudAPIFixture {
protected:
    // A typed POST of a new project with a request id, as alice; the created project or nothing.
    std::optional<CreatedProject> createProject(const std::string& token, const NewProject& body)
    {
        std::mutex m;
        std::condition_variable cv;
        // The outer optional says whether the completion has run, the inner one whether it brought
        // a project.
        std::optional<std::optional<CreatedProject>> out;
        CloudAPI api(apiBase());
        api.apiRequest<CreatedProject, ProjectsAPIError, NewProject>(
            "projects/v1/project", "POST", token, std::nullopt, false, Headers{{"X-Request-Id", "req-7"}}, body,
            [&](std::optional<CreatedProject> p, std::optional<ProjectsAPIError>, std::optional<CloudAPIError> e) {
                // gtest evaluates the streamed text only when the check fails, which is when there
                // is an error to dereference.
                EXPECT_FALSE(e) << e->failureReason();
                std::lock_guard lock(m);
                // Assigning an empty p still fills the outer optional, so a failed request ends
                // the wait at once instead of running into the timeout.
                out = std::move(p);
                cv.notify_all();
            });
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return out.has_value(); }));
        // Flattens the two levels: a timeout and a failed request both come back as nothing, which
        // the callers catch with ASSERT_TRUE.
        return out ? *out : std::nullopt;
    }
};

// Runs one story in order: the token from the sign-in authorises the POST, and the id of the
// created project names the file to download. Each step checks its reply first and then the single
// log entry it should have left.
TEST_F(CloudAPIWire, SignInTypedPostDownloadAndKeys)
{
    // The raw GET of the sign-in client: the query built by hand, nothing but it sent.
    const std::string token = accessToken();
    ASSERT_FALSE(token.empty());
    auto authorize = logged("/v1/oidc/authorize");
    ASSERT_EQ(authorize.size(), 1u);
    EXPECT_EQ(authorize[0]["method"], "GET");
    // Pins the escaping: a space becomes %20, the @ %40 and the ! %21, while the underscore and
    // the hyphen stay as they are.
    EXPECT_EQ(authorize[0]["target"],
              std::string("/v1/oidc/authorize?scope=openid%20renewable_grant&response_type=id_token%20token&client_id=") +
                  kClient + "&qca_username=alice%40acme.test&qca_password=Corr3ct-horse%21");
    EXPECT_FALSE(authorize[0]["headers"].contains("content-type"));
    EXPECT_FALSE(authorize[0]["headers"].contains("authorization"));

    // The typed POST: its body as the record declares it, the default content type, the extra
    // header and the bearer token; the reply's date read as RFC 3339.
    const NewProject body{"Survey \"north\"", "ops@acme.test", {{"dorvex", "t1"}}, 86400, {"a", "b"}};
    // The minute of slack allows for a reply date cut to whole seconds or a slightly different
    // clock.
    const auto before = DateClock::now() - std::chrono::minutes(1);
    auto created = createProject(token, body);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, body.name);
    EXPECT_GT(created->ts, before);
    auto post = logged("/projects/v1/project");
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0]["method"], "POST");
    EXPECT_EQ(post[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(post[0]["headers"]["authorization"], "Bearer " + token);
    EXPECT_EQ(post[0]["headers"]["x-request-id"], "req-7");
    EXPECT_EQ(post[0]["body"],
              R"({"project_name":"Survey \"north\"","contact_info":"ops@acme.test","device_templates":{"dorvex":"t1"},)"
              R"("retain_ttl":86400,"tags":["a","b"]})");

    // The download: the whole body in a file of the user's alone, in a folder of the session's
    // own, gone once the completion has returned.
    CloudAPI api(apiBase());
    // Declared out here because the path is needed after the completion, to see that the file has
    // gone.
    std::filesystem::path kept;
    // Zeroed, so if no file comes or a stat call fails the mode stays 0 and the permission checks
    // below fail.
    struct stat fileMode {}, folderMode {};
    std::optional<std::string> bytes;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    api.rawApiDownloadRequest("static/cover/" + created->id + ".svg", "GET", std::nullopt, std::nullopt, false, {},
                              true, std::nullopt,
                              [&](std::optional<std::filesystem::path> file, std::optional<HTTPResponse> response,
                                  std::optional<CloudAPIError> e) {
                                  EXPECT_FALSE(e);
                                  EXPECT_EQ(response ? response->mimeType : std::nullopt, "image/svg+xml");
                                  if (file) {
                                      // The path is copied and the modes and bytes are taken now,
                                      // since the file exists only while this completion runs.
                                      kept = *file;
                                      ::stat(file->c_str(), &fileMode);
                                      ::stat(file->parent_path().c_str(), &folderMode);
                                      std::ifstream in(*file, std::ios::binary);
                                      bytes = std::string(std::istreambuf_iterator<char>(in), {});
                                  }
                                  std::lock_guard lock(m);
                                  done = true;
                                  cv.notify_all();
                              });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
    }
    // The flag is set from within the completion, so the wait above can end before the completion
    // has returned. Passing through the session's queue waits for that return; without it the
    // check that the file is gone could run too early.
    api.session()->queue().sync([] {});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->rfind("<svg", 0), 0u) << *bytes;
    // The mask drops the file type bits, leaving read and write for the owner alone; the folder
    // adds the owner's search bit.
    EXPECT_EQ(fileMode.st_mode & 0777, 0600u);
    EXPECT_EQ(folderMode.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(logged("/static/cover/").size(), 1u);

    // The sign-in service's verification keys, without any header of ours.
    Seen k = keys(CloudAPI(signInBase()));
    ASSERT_FALSE(k.error) << k.error->failureReason();
    // The result joins the key ids with semicolons, so this looks at the first id only, and it
    // also fails for an empty list.
    EXPECT_EQ(k.result.value_or("").rfind("signin-", 0), 0u) << k.result.value_or("");
    auto keyRequests = logged("/v1/oidc/verification_keys");
    ASSERT_EQ(keyRequests.size(), 1u);
    // The log holds header names in lower case, so they have to be asked for that way.
    for (const char* field : {"authorization", "accept", "content-type"})
        EXPECT_FALSE(keyRequests[0]["headers"].contains(field)) << field;
}

// The service's 201 for a route that ran is a success like its 200.
TEST_F(CloudAPIWire, CreatedAnswerIsASuccess)
{
    const std::string token = accessToken();
    // Placed after the sign-in and limited to the POST route, so the token is fetched as usual.
    inject({{"route", "POST /projects/v1/project"}, {"kind", "created"}});
    auto created = createProject(token, {"Fleet", "ops@acme.test", {}, 0, {}});
    ASSERT_TRUE(created);
    // The name comes out of the decoded reply, so the 201 was read like any other success and not
    // merely accepted.
    EXPECT_EQ(created->name, "Fleet");
    auto post = logged("/projects/v1/project");
    ASSERT_EQ(post.size(), 1u);
    // Shows that the switch took effect; with a plain 200 the checks above would pass without
    // testing anything.
    EXPECT_EQ(post[0]["status"], 201);
}

// The session goes with the request that still runs, not with the last copy of its value.
TEST_F(CloudAPIWire, RequestOutlivesItsCloudAPI)
{
    // These live outside the inner block because the completion refers to them after that block
    // has ended.
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> name;
    {
        // The only CloudAPI value here, destroyed at the closing brace while the request may still
        // be running. The completion must not capture it: a copy, such as the fixture's helpers
        // hold, would itself keep the session alive and defeat the test.
        CloudAPI api(apiBase());
        inject({{"route", "GET /outlive"}, {"kind", "raw"}, {"status", 200}, {"content_type", "application/json"},
                {"body", R"({"name": "still here"})"}});
        api.apiRequest<Item, DeviceAPIError>("outlive", "GET", std::nullopt, std::nullopt, false, std::nullopt,
                                             [&](std::optional<Item> item, auto, std::optional<CloudAPIError> e) {
                                                 std::lock_guard lock(m);
                                                 name = item ? item->name : e->failureReason();
                                                 cv.notify_all();
                                             });
    }
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return name.has_value(); }));
    // A failure's reason is stored in the same string, so it ends the wait too and shows up in
    // this comparison.
    EXPECT_EQ(*name, "still here");
}

}  // namespace
