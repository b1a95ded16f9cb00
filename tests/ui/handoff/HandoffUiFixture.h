// The hand-over views offscreen on the widgets application of the test process (made first,
// never destroyed), with the dark palette, the Qt main queue, hand-turned ticks and the beep
// recorded. Pictures go to the build's ui-shots/handoff/.
#pragma once

#include "ManualTicks.h"

#include "handoff/HandoffSession.h"
#include "handoff/HandoffSessionsViewModel.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/sound/RecordingPlayer.h"
#include "support/NetworkEnd.h"
#include "support/ProcessEventsUntil.h"
#include "ui/kit/DarkPalette.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <variant>

namespace handoff_test {

using namespace quiven;

// Prepares one widgets application for the whole test process and gives the hand-over UI tests
// builders for sessions, a picture saver and a base fixture. The suite set-up makes the
// application before a test builds its first widget. Each test then has its own ticks and beep
// recorder, because gtest creates a new fixture object for each test. TearDown removes the
// recorder, sends the deferred deletions and drains the main queue, so work left by one test does
// not run in the next.
inline void ensureWidgetsApplication()
{
    static const bool ready = [] {
        if (!QCoreApplication::instance()) {
            // QApplication keeps references to argc and argv, so they must live as long as the
            // application and cannot be plain locals.
            static int argc = 1;
            static char name[] = "ui_handoff_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
            quiven::test::endNetworkAfterTheTests();
        }
        kit::applyDarkPalette();
        platform::dispatch::installQtMainExecutor();
        return true;
    }();
    (void)ready;
}

// A test chooses this host's side by passing the id of the source or of the target as current. The
// container name and the id F1 are fixed, and sessions are told apart by nguid.
inline HandoffSessionMetadata meta(HandoffType type, std::string src, std::string dst, std::string current,
                                   std::string nguid = "N1", std::string srcName = "studio",
                                   std::string dstName = "studio")
{
    return HandoffSessionMetadata{"Projects", std::move(srcName), std::move(dstName),
                                  HandoffConfig{type, std::move(src), std::move(dst), "F1", std::move(nguid),
                                                std::move(current)}};
}

inline HandoffSession ongoing(HandoffSessionMetadata m, bool waiting, std::optional<uint32_t> jobId = std::nullopt,
                              std::optional<uint64_t> timeout = std::nullopt)
{
    return HandoffSession{std::move(m), HandoffSession::Ongoing{waiting, std::nullopt, std::nullopt}, jobId, timeout};
}

// How many sessions of the model have the status S.
template <class S>
size_t countOf(const HandoffSessionsViewModel& model)
{
    size_t n = 0;
    for (const auto& s : model.sessions())
        n += std::holds_alternative<S>(s.status);
    return n;
}

// The folder is made on each call, so saving needs no set-up; a folder that already exists is no
// error.
inline std::filesystem::path shots()
{
    std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "handoff";
    std::filesystem::create_directories(dir);
    return dir;
}

// The widget's picture, saved; it must not be one flat colour.
inline void save(QWidget& widget, const char* name)
{
    // Pending layout and paint events must run first, or the check and the picture would see old
    // geometry.
    QCoreApplication::processEvents();
    quiven::test::checkLayout(widget, name);
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 2)
        for (int x = 0; x < image.width() && colours.size() < 3; x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 3u) << name;
    ASSERT_TRUE(image.save(QString::fromStdString((shots() / (std::string(name) + ".png")).string())));
}

class HandoffUi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureWidgetsApplication(); }
    void SetUp() override { platform::sound::Sound::setPlayer(beeps); }
    void TearDown() override
    {
        platform::sound::Sound::setPlayer(nullptr);
        // No event loop is running here to act on deleteLater(), so the deletions are sent by
        // hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quiven::test::processEventsUntil([] { return platform::dispatch::drainMain() == 0; });
    }
    // Deletes what the views handed to deleteLater, as the event loop would.
    static void settle()
    {
        // The queue is drained first because the work in it may itself call deleteLater(); the
        // deletions sent afterwards include those.
        quiven::test::processEventsUntil([] { return platform::dispatch::drainMain() == 0; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<ManualTicks> ticks = std::make_shared<ManualTicks>();
    std::shared_ptr<platform::sound::RecordingPlayer> beeps = std::make_shared<platform::sound::RecordingPlayer>();
};

}  // namespace handoff_test
