// The project cover picture against a mock cloud over TLS (the environment's CA file trusted):
// SVG and PNG covers load; only https addresses are fetched (http, file and data addresses send
// nothing), redirects are followed only to https addresses, and a 404, data that is no picture,
// an oversized picture or an endless body leave the placeholder; the look: the indicator while
// loading, a wide picture cropped to the square, corners of radius 4, the border only around a
// picture.
#include "../../kit/KitApplication.h"
#include "platform/oslog/Immortal.h"
#include "sim/cloud/CloudMock.h"
#include "support/MockEnvironments.h"
#include "ui/onboarding/CoverImageLoader.h"
#include "ui/onboarding/URLRectangleImage.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using quiven::URLRectangleImage;
using Phase = URLRectangleImage::Phase;

namespace {

// Loads covers through the real widget and judges each by the phase it ends in and by the requests
// that reached the mock. One mock serves the whole suite, so SetUp clears the injected answers and
// notes the newest log number, and coverRequests() counts just what came later. A test injects an
// answer for a route before it creates the view that will ask for it, then runs the event loop
// until the view leaves the loading phase. The drawing checks grab the widget over a known
// background colour and compare single pixels.
constexpr const char* kOrg = "c0000000-0000-4000-8000-00000000000c";
// Also the base name of the cover files: the tests append ".svg", ".png" or "-large.png" to it.
constexpr const char* kProject = "d0000000-0000-4000-8000-00000000000d";

class CoverImage : public quiven::test::KitTest {
protected:
    static void SetUpTestSuite()
    {
        quiven::test::kitApplication();
        // Starts the mock before the first test, so its start-up is not part of a test's own
        // waiting.
        mock();
    }
    void SetUp() override
    {
        // The mock outlives the test, so an answer injected by an earlier one would otherwise
        // still apply to the same route.
        mock().control({{"op", "inject"}, {"clear", true}});
        since_ = lastSeq();
    }
    // The static is initialised on the first call, and later calls return the same mock. The
    // folder holds both the CA file and the environments file that points the app at this mock.
    static sim::cloud::CloudMock& mock()
    {
        static const platform::oslog::Immortal<std::unique_ptr<sim::cloud::CloudMock>> shared([] {
            const std::string folder = quiven::test::temporaryFolder("qv-cover-tls");
            sim::cloud::ServiceOptions o;
            o.tls = true;
            o.caFile = folder + "/ca.pem";
            // coverRequests() searches the logged targets for their path, so the log has to keep
            // them readable.
            o.redactLog = false;
            o.scenario = {{"orgs", json::array({{{"org_id", kOrg}, {"org_name", "Covers"}}})},
                          {"projects", json::array({{{"project_id", kProject}, {"org_id", kOrg},
                                                     {"project_name", "Survey"}}})}};
            auto m = sim::cloud::CloudMock::start(o);
            // A static initialiser has no test to fail, and without the mock none of the tests
            // here could run, so the process stops.
            if (!m)
                std::abort();
            quiven::test::pointEnvironmentsAt(**m, folder + "/environments.json", quiven::test::kMockClientId, o.caFile);
            return std::move(*m);
        }());
        return **shared;
    }
    static std::string https(const std::string& file) { return mock().apiBase() + "static/cover/" + file; }
    static std::string http(const std::string& file)
    {
        std::string base = mock().apiBase();
        return "http" + base.substr(5) + "static/cover/" + file;
    }
    static uint64_t lastSeq()
    {
        // Stays 0 for an empty log, so every numbered entry from 1 on counts as new.
        uint64_t seq = 0;
        const json log = mock().control({{"op", "log"}});
        for (const json& e : log["entries"])
            seq = std::max<uint64_t>(seq, e.value("seq", uint64_t(0)));
        return seq;
    }
    // The cover requests the mock received since the test began.
    std::vector<std::string> coverRequests() const
    {
        std::vector<std::string> out;
        const json log = mock().control({{"op", "log"}});
        // Strictly greater, because since_ is the last entry from before the test: with since_ at
        // 12, entry 12 is left out and 13 counts.
        for (const json& e : log["entries"])
            if (e.value("seq", uint64_t(0)) > since_ && e.value("target", "").find("/static/cover/") != std::string::npos)
                out.push_back(e.value("target", ""));
        return out;
    }
    static void inject(json spec)
    {
        spec["op"] = "inject";
        // A rejected injection fails the test, but ASSERT returns only from this helper and the
        // caller carries on.
        ASSERT_FALSE(mock().control(spec).contains("error"));
    }
    static bool waitUntil(const std::function<bool()>& condition)
    {
        return quiven::test::processEventsUntil(condition, std::chrono::seconds(60));
    }
    // Shown and loaded to its end.
    static void load(URLRectangleImage& view)
    {
        view.show();
        // Any phase other than loading ends the wait, failures included, so callers must check
        // which one was reached.
        ASSERT_TRUE(waitUntil([&] { return view.phase() != Phase::loading; }));
    }
    // Places the widget in a coloured frame, so pixels it leaves transparent show #102030 and can
    // be told from painted ones.
    static QImage grab(QWidget& w)
    {
        QWidget frame;
        frame.setStyleSheet("background: #102030;");
        frame.resize(w.size());
        w.setParent(&frame);
        w.move(0, 0);
        // Changing the parent hides a visible widget; showing the frame shows it again together
        // with its new parent.
        frame.show();
        QCoreApplication::processEvents();
        // RGB32 has no alpha channel, so pixel() returns opaque values that compare equal to
        // qRgb().
        const QImage image = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The frame would delete its children when it goes out of scope, and the callers' widgets
        // live on the stack, so the widget must be detached first.
        w.setParent(nullptr);
        return image;
    }

private:
    uint64_t since_ = 0;
};

}  // namespace

TEST_F(CoverImage, AnSvgAndAPngCoverLoadOverHttpsWithTheIndicatorMeanwhile)
{
    for (const char* file : {"d0000000-0000-4000-8000-00000000000d.svg", "d0000000-0000-4000-8000-00000000000d.png"}) {
        SCOPED_TRACE(file);
        URLRectangleImage view(std::optional<QString>(QString::fromStdString(https(file))), 64, 64);
        EXPECT_EQ(view.cornerRadius(), 4);
        EXPECT_EQ(view.size(), QSize(64, 64));
        // Loading is already the phase after construction, before the widget is shown.
        EXPECT_EQ(view.phase(), Phase::loading);
        view.show();
        EXPECT_TRUE(view.showsIndicator());
        // Waits here instead of calling load(), because the indicator has to be checked between
        // showing the view and the end of loading.
        ASSERT_TRUE(waitUntil([&] { return view.phase() != Phase::loading; }));
        EXPECT_EQ(view.phase(), Phase::loaded);
        EXPECT_FALSE(view.image().isNull());
        EXPECT_FALSE(view.showsIndicator());
    }
    // One request for each of the two files; a view that fetched twice would push the count past
    // 2.
    EXPECT_TRUE(waitUntil([&] { return coverRequests().size() == 2; })) << coverRequests().size();
}

TEST_F(CoverImage, OnlyHttpsAddressesAreFetched)
{
    struct Case {
        const char* name;
        std::optional<QString> text;
        Phase end;
    };
    // Two outcomes are kept apart: an address that parses but has a refused scheme ends in failed,
    // while a missing or unparsable one is noAddress from the start. The http case names a cover
    // that does load over https, so the scheme alone makes the difference.
    const std::vector<Case> cases = {
        {"http", QString::fromStdString(http("d0000000-0000-4000-8000-00000000000d.svg")), Phase::failed},
        {"file", QStringLiteral("file:///etc/hosts"), Phase::failed},
        {"data", QStringLiteral("data:image/svg+xml,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%2F%3E"),
         Phase::failed},
        {"no address", std::nullopt, Phase::noAddress},
        {"unparsable", QStringLiteral("::not an address::"), Phase::noAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        URLRectangleImage view(c.text, 64, 64);
        if (c.end == Phase::noAddress) {
            // The plain placeholder at once, without the indicator.
            EXPECT_EQ(view.phase(), Phase::noAddress);
            view.show();
            EXPECT_FALSE(view.showsIndicator());
            // There is nothing to wait for, as this view never enters the loading phase.
            continue;
        }
        load(view);
        EXPECT_EQ(view.phase(), c.end);
        EXPECT_FALSE(view.showsIndicator());
    }
    // Checked once after the loop, so a cover request from any of the cases would show up.
    EXPECT_TRUE(coverRequests().empty());
}

TEST_F(CoverImage, RedirectsAreFollowedOnlyToHttps)
{
    const std::string svg = std::string(kProject) + ".svg";
    // The SVG's route now answers with a redirect to the PNG on the same mock, so a successful
    // load takes two requests: the SVG, then the PNG.
    inject({{"route", "GET /static/cover/" + svg}, {"kind", "redirect"}, {"location", https(std::string(kProject) + ".png")}});
    URLRectangleImage followed(std::optional<QString>(QString::fromStdString(https(svg))), 64, 64);
    load(followed);
    EXPECT_EQ(followed.phase(), Phase::loaded);
    EXPECT_TRUE(waitUntil([&] { return coverRequests().size() == 2; })) << coverRequests().size();

    // Same starting address as before, with just the target's scheme changed to http, so a
    // different result can come only from the redirect target.
    inject({{"route", "GET /static/cover/" + svg}, {"kind", "redirect"}, {"location", http(std::string(kProject) + ".png")}});
    URLRectangleImage refused(std::optional<QString>(QString::fromStdString(https(svg))), 64, 64);
    load(refused);
    EXPECT_EQ(refused.phase(), Phase::failed);
    // The redirect itself was asked for, its http target never.
    EXPECT_TRUE(waitUntil([&] { return coverRequests().size() == 3; })) << coverRequests().size();
}

TEST_F(CoverImage, WhatIsNoAllowedPictureLeavesThePlaceholder)
{
    const std::string svg = std::string(kProject) + ".svg";
    struct Case {
        const char* name;
        std::string file;
        // Empty when the mock's own answer for the file is what the case needs; otherwise the
        // answer to inject, without its route.
        std::optional<json> sw;
    };
    // Each case breaks one rule. The oversized SVG is 4097 by 10, so one side beyond the limit is
    // enough. The SVG with the outside file is well formed and small, which leaves the reference
    // as the reason to refuse it. The endless body never completes, so the view can leave loading
    // only if the loader gives up by itself.
    const std::vector<Case> cases = {
        {"404", "e0000000-0000-4000-8000-00000000000e.svg", std::nullopt},
        {"oversized (5000 x 5000)", std::string(kProject) + "-large.png", std::nullopt},
        {"not a picture", svg, json{{"kind", "raw"}, {"status", 200}, {"content_type", "text/plain"}, {"body", "hello"}}},
        {"an SVG naming an outside file", svg,
         json{{"kind", "raw"}, {"status", 200}, {"content_type", "image/svg+xml"},
              {"body", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                       "width=\"10\" height=\"10\"><image xlink:href=\"file:///etc/hosts\" width=\"10\" "
                       "height=\"10\"/></svg>"}}},
        {"an SVG larger than 4096", svg,
         json{{"kind", "raw"}, {"status", 200}, {"content_type", "image/svg+xml"},
              {"body", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4097\" height=\"10\"/>"}}},
        {"an endless body", svg, json{{"kind", "endless"}, {"content_type", "image/png"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sw) {
            // The cases are const, so the route is added to a copy. Several cases share the SVG's
            // route, and each injects its own answer just before its view is created.
            json spec = *c.sw;
            spec["route"] = "GET /static/cover/" + c.file;
            inject(spec);
        }
        URLRectangleImage view(std::optional<QString>(QString::fromStdString(https(c.file))), 64, 64);
        load(view);
        EXPECT_EQ(view.phase(), Phase::failed);
        EXPECT_FALSE(view.showsIndicator());
    }
}

TEST_F(CoverImage, AWidePictureFillsTheSquareRoundedAndBordered)
{
    const std::string svg = std::string(kProject) + ".svg";
    // Red at both ends, green in the middle: filling the square keeps only the green.
    inject({{"route", "GET /static/cover/" + svg}, {"kind", "raw"}, {"status", 200}, {"content_type", "image/svg+xml"},
            {"body", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"50\">"
                     "<rect width=\"200\" height=\"50\" fill=\"#ff0000\"/>"
                     "<rect x=\"60\" width=\"80\" height=\"50\" fill=\"#00ff00\"/></svg>"}});
    URLRectangleImage view(std::optional<QString>(QString::fromStdString(https(svg))), 64, 64);
    load(view);
    ASSERT_EQ(view.phase(), Phase::loaded);
    const QImage shot = grab(view);
    const QRgb green = qRgb(0, 255, 0);
    // The 200 x 50 picture is scaled by 64 / 50 = 1.28 to 256 x 64, and 96 pixels are cut from
    // each side. What remains is source x 75 to 125, inside the green band from 60 to 140.
    EXPECT_EQ(shot.pixel(32, 32), green);
    // This pixel tells cropping from stretching: cropped it comes from about source x 77, which is
    // green, but squeezed to 64 wide it would come from about x 9, which is red.
    EXPECT_EQ(shot.pixel(3, 32), green);
    EXPECT_EQ(shot.pixel(60, 32), green);
    // Rounded: the very corner shows what lies behind; the border tints the edge.
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0x10, 0x20, 0x30));
    // The middle of the top edge is far from the rounded corners, so a colour other than green
    // here is the border's.
    EXPECT_NE(shot.pixel(32, 0), green);

    // The placeholder has no border: its edge is its fill.
    URLRectangleImage placeholder(std::optional<QUrl>(), 64, 64);
    const QImage empty = grab(placeholder);
    // Edge and centre match, so no border is drawn; the next two checks show that the fill is
    // really painted and that the corners are rounded here too.
    EXPECT_EQ(empty.pixel(32, 0), empty.pixel(32, 32));
    EXPECT_NE(empty.pixel(32, 32), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(empty.pixel(0, 0), qRgb(0x10, 0x20, 0x30));
}

TEST_F(CoverImage, TheMockSetsAnyTextAsACoverAddress)
{
    // The mock takes the text as it is and returns it, so a project can carry an address that the
    // widget has to refuse.
    const json set = mock().control({{"op", "project.set-cover"}, {"id", kProject}, {"uri", "file:///etc/hosts"}});
    ASSERT_FALSE(set.contains("error")) << set.dump();
    EXPECT_EQ(set.value("cover_art_uri", ""), "file:///etc/hosts");
    // An unknown project and a missing uri are both answered with an error.
    EXPECT_TRUE(mock().control({{"op", "project.set-cover"}, {"id", "nope"}, {"uri", "x"}}).contains("error"));
    EXPECT_TRUE(mock().control({{"op", "project.set-cover"}, {"id", kProject}}).contains("error"));
    // The address the picture would be taken from is never fetched.
    URLRectangleImage view(std::optional<QString>(QString::fromStdString(set.value("cover_art_uri", ""))), 64, 64);
    load(view);
    EXPECT_EQ(view.phase(), Phase::failed);
    // The log holds no cover request either, so the refused address did not lead to a fetch from
    // the mock instead.
    EXPECT_TRUE(coverRequests().empty());
}
