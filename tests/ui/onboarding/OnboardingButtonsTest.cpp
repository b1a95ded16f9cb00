// The onboarding action button running its work once per start, through clicks, Return, hover
// and a page that goes away; the footer buttons' outcomes and their fades on the animation clock.
#include "../kit/KitApplication.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/onboarding/ColorFromHex.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingFade.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QAbstractAnimation>
#include <QtCore/QDir>
#include <QtCore/QSequentialAnimationGroup>
#include <QtGui/QEnterEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

using namespace quiven;
using Result = OnboardingStepAction::Result;

namespace {

// Work that runs until the test lets it end. The gate is an awaitable of the test's own: awaiting
// a signal that has a private-signal argument (objectNameChanged, as this did once) makes QCoro
// bind a reference to the null pointer Qt passes for that argument.
struct Gate {
    std::vector<std::coroutine_handle<>> waiting;

    // What a work awaits: it refers to the gate, since an awaiter may be copied on its way in.
    struct Wait {
        Gate* gate;
        // A work suspends at the gate even when open() has run before, so one started after an
        // open() is held until the next one.
        bool await_ready() const noexcept { return false; }
        // The handles are only borrowed: the gate resumes them and does not destroy them.
        void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    Wait wait() { return {this}; }
    // Lets every work waiting now go on; work started later waits for the next open().
    void open()
    {
        // The list is emptied before anything is resumed. A resumed work may await the gate again
        // and push into waiting, which would upset a loop over that same vector, and no handle may
        // be resumed twice.
        auto now = std::exchange(waiting, {});
        for (auto h : now)
            h.resume();
    }
};

// A work that counts its runs: started minus finished is the number still held at the gate. The
// action points back to this object, so it has to stay in place for as long as a button may run
// it.
struct Work {
    int started = 0;
    int finished = 0;
    std::unique_ptr<Gate> gate = std::make_unique<Gate>();

    OnboardingButton::Action action()
    {
        // The captured this lives in the closure and not in the coroutine's frame, so the closure
        // has to stay alive until the run has ended, also across the suspension.
        return [this]() -> QCoro::Task<void> {
            // Counted before the first suspension. A QCoro task starts running as soon as it is
            // called, so the tests can read the count right after a click.
            ++started;
            co_await gate->wait();
            ++finished;
        };
    }
    // Resumes the works in place: finished has gone up by the time this returns. What the button
    // makes of the end may take turns of the event loop, which is why the tests go on to wait for
    // isRunning().
    void end() { gate->open(); }
};

class Buttons : public test::KitTest {
protected:
    // Turns the event loop once after showing, so that the layout is settled before it is checked
    // and grabbed. The widget stays shown afterwards, and a picture that can't be saved fails the
    // test.
    void picture(QWidget& w, const char* name)
    {
        w.show();
        QCoreApplication::processEvents();
        quiven::test::checkLayout(w, name);
        EXPECT_TRUE(w.grab().save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
    }
    // The event is sent by hand, so the hover needs no real pointer. sendEvent() delivers it
    // before it returns, and the new state can be checked on the next line.
    static void enter(QWidget* w)
    {
        QEnterEvent event(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(w, &event);
    }
    static void leave(QWidget* w)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(w, &event);
    }
    // A widget with no opacity effect is drawn in full and so counts as 1.0, as does one with an
    // effect of another kind. A reading of 0.0 therefore also proves that an opacity effect is
    // installed.
    static double opacityOf(QWidget* w)
    {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
    // Being a member of the fixture, it outlives the pages and buttons local to a test, whose
    // actions point to it.
    Work work;
};

// Leaves onClick unset; a test that needs one sets it on the result.
OnboardingStepAction stepAction(std::string id, std::string title, bool enabled = true)
{
    OnboardingStepAction a;
    a.id = std::move(id);
    a.title = std::move(title);
    a.enabled = enabled;
    return a;
}

}  // namespace

TEST_F(Buttons, ADoubleClickStartsTheWorkOnceAndTheButtonRunsUntilItEnds)
{
    QWidget page;
    auto* button = new OnboardingButton(QStringLiteral("Sign In"), QFont(), work.action(), &page);
    page.resize(300, 60);
    button->setGeometry(0, 0, 300, 40);
    page.show();
    EXPECT_TRUE(button->hasOverlay());
    EXPECT_FALSE(button->isRunning());
    picture(page, "onboarding-button.png");

    // Three more ways to start while the first run is held at the gate: the second press of the
    // double click, another mouse click and a direct click(). Just one start may come of them all.
    QTest::mouseDClick(button->button(), Qt::LeftButton);
    QTest::mouseClick(button->button(), Qt::LeftButton);
    button->click();
    EXPECT_EQ(work.started, 1);
    EXPECT_TRUE(button->isRunning());
    EXPECT_FALSE(button->button()->isEnabled());
    EXPECT_TRUE(button->spinner()->isVisible());
    EXPECT_TRUE(button->spinner()->isAnimating());
    EXPECT_EQ(button->spinner()->tint(), QColor(Qt::black));
    EXPECT_EQ(button->opacity(), 0.8);
    EXPECT_TRUE(button->titleLabel()->isVisible()) << "the title keeps its place";
    EXPECT_EQ(opacityOf(button->titleLabel()), 0.0) << "but is not drawn";
    picture(page, "onboarding-button-running.png");

    work.end();
    ASSERT_TRUE(test::processEventsUntil([&] { return !button->isRunning(); }));
    EXPECT_EQ(work.finished, 1);
    EXPECT_TRUE(button->button()->isEnabled());
    EXPECT_FALSE(button->spinner()->isVisible());
    EXPECT_EQ(button->opacity(), 1.0);
    EXPECT_EQ(opacityOf(button->titleLabel()), 1.0);

    // The first end() emptied the gate, so this run is held anew and needs an end() of its own, or
    // it would still be suspended when the page goes.
    button->click();
    EXPECT_EQ(work.started, 2) << "idle again, a click starts anew";
    work.end();
    ASSERT_TRUE(test::processEventsUntil([&] { return !button->isRunning(); }));
}

TEST_F(Buttons, ReturnStartsAnIdleButtonAndDoesNothingOnARunningOne)
{
    QWidget window;
    auto* button = new OnboardingButton(QStringLiteral("Register"), QFont(), work.action(), &window);
    button->setGeometry(0, 0, 300, 40);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // Activation may take some turns of the event loop, and Qt's shortcuts by default match only
    // in the active window.
    ASSERT_TRUE(test::processEventsUntil([&] { return QApplication::activeWindow() == &window; }));

    // Sent to the window and not to the button, which has to react without being the receiver.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(work.started, 1);
    ASSERT_TRUE(button->isRunning());
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(work.started, 1);
    work.end();
    ASSERT_TRUE(test::processEventsUntil([&] { return !button->isRunning(); }));
}

TEST_F(Buttons, LeavingThePageWhileRunningStillClearsIt)
{
    // On the heap, so that it can be destroyed in the middle of a run, and its child button with
    // it.
    auto page = std::make_unique<QWidget>();
    auto* button = new OnboardingButton(QStringLiteral("Enable"), QFont(), work.action(), page.get());
    page->show();
    button->click();
    ASSERT_TRUE(button->isRunning());
    page->hide();
    work.end();
    ASSERT_TRUE(test::processEventsUntil([&] { return work.finished == 1; }));
    EXPECT_FALSE(button->isRunning());

    // A page that is gone by the end of the work: the work ends all the same.
    button->click();
    ASSERT_EQ(work.started, 2);
    // From here on button dangles, so only the work's own counters are read.
    page.reset();
    work.end();
    ASSERT_TRUE(test::processEventsUntil([&] { return work.finished == 2; }));
}

// A page that fades draws its buttons' shadows without their effects (an effect inside another
// fails on a real screen), and has them back once the fade is over.
TEST_F(Buttons, AFadingPageRestsTheShadowsInsideItUntilItEnds)
{
    QWidget page;
    page.resize(300, 60);
    new OnboardingButton(QStringLiteral("Sign In"), QFont(), work.action(), &page);
    page.show();
    const QList<QGraphicsDropShadowEffect*> shadows = page.findChildren<QGraphicsDropShadowEffect*>();
    // Without this the loops below would pass on an empty list.
    ASSERT_FALSE(shadows.isEmpty());
    QAbstractAnimation* fade = fadeWidget(&page, 0.0, 1.0, 200);
    for (QGraphicsDropShadowEffect* shadow : shadows)
        EXPECT_FALSE(shadow->isEnabled());
    // Reaching its total duration stops an animation that runs forward, so the fade ends here
    // without 200 ms of waiting.
    fade->setCurrentTime(fade->totalDuration());
    // Deletions asked for with deleteLater() are not run by a plain processEvents() at this level,
    // so they are sent by hand before the page is checked for a left-over effect.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page.graphicsEffect());
    for (QGraphicsDropShadowEffect* shadow : shadows)
        EXPECT_TRUE(shadow->isEnabled());
}

TEST_F(Buttons, HoveringARunningButtonLightensItsBackground)
{
    QWidget page;
    page.resize(300, 40);
    auto* button = new OnboardingButton(QStringLiteral("Sign In"), QFont(), work.action(), &page);
    button->setGeometry(0, 0, 300, 40);
    page.show();
    EXPECT_EQ(button->backgroundColor(), colorFromHex(QStringLiteral("#e2e2e2")));
    button->click();
    // The hover goes to the outer widget, which takes note of it while the work runs and the inner
    // button is disabled.
    enter(button);
    EXPECT_TRUE(button->isHovering());
    EXPECT_EQ(button->backgroundColor(), colorFromHex(QStringLiteral("#f0f0f0")));
    // The face itself, dimmed to 0.8 over the page behind it.
    const QImage image = page.grab().toImage();
    const QColor face = image.pixelColor(150, 8);
    // 0xf0 is 240, and 240 * 0.8 is 192, or 0xc0. Whatever the page adds through the remaining
    // fifth lifts the red above that.
    EXPECT_GT(face.red(), 0xc0);
    leave(button);
    EXPECT_EQ(button->backgroundColor(), colorFromHex(QStringLiteral("#e2e2e2")));
    work.end();
    ASSERT_TRUE(test::processEventsUntil([&] { return !button->isRunning(); }));
}

TEST_F(Buttons, TheFooterButtonsReportTheirOutcome)
{
    // Declared before the buttons, whose callbacks refer to it and to clicks, and so destroyed
    // after them. It grows from empty to one (stay) to two (goBack) and then stays at two.
    std::vector<Result> reported;
    auto report = [&](Result r) { reported.push_back(r); };
    int clicks = 0;

    OnboardingStepAction disabled = stepAction("next", "Next", false);
    disabled.onClick = [&] {
        ++clicks;
        return Result::advance;
    };
    BorderedButton off(disabled, report);
    off.show();
    QTest::mouseClick(&off, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(off.objectName(), "next");

    // With no onClick there is still one report per click, and it says stay.
    TransparentButton noClick(stepAction("skip", "Skip"), report);
    noClick.show();
    QTest::mouseClick(&noClick, Qt::LeftButton);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.back(), Result::stay);

    OnboardingStepAction back = stepAction("back", "Back");
    back.onClick = [&] {
        ++clicks;
        return Result::goBack;
    };
    TransparentButton reporting(back, report);
    reporting.show();
    QTest::mouseClick(&reporting, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported.back(), Result::goBack);

    // The same action as above, so its onClick counts into the same clicks, now without anyone to
    // report to.
    TransparentButton silent(back, nullptr);
    silent.show();
    QTest::mouseClick(&silent, Qt::LeftButton);
    EXPECT_EQ(clicks, 2) << "onClick runs without a callback";
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(Buttons, FooterTextsDimWhileHovered)
{
    TransparentButton plain(stepAction("skip", "Skip"), nullptr);
    BorderedButton bordered(stepAction("next", "Next"), nullptr);
    // QColor keeps an ordinary alpha in 16 bits: 0.6 * 65535 is 39321 and 0.4 * 65535 is 26214,
    // both whole, so these values come back unrounded.
    EXPECT_FLOAT_EQ(plain.textColor().alphaF(), 0.6f);
    EXPECT_FLOAT_EQ(bordered.textColor().alphaF(), 1.0f);
    // Sent events let both buttons be hovered at once, which a single pointer could not do.
    enter(&plain);
    enter(&bordered);
    EXPECT_FLOAT_EQ(plain.textColor().alphaF(), 0.4f);
    EXPECT_FLOAT_EQ(bordered.textColor().alphaF(), 0.4f);
    // The bordered button needs room around its text, at least 24 in all; the transparent one is
    // exactly as wide as its text.
    EXPECT_GE(bordered.sizeHint().width(), QFontMetrics(bordered.font()).horizontalAdvance("Next") + 24);
    EXPECT_EQ(plain.sizeHint().width(), QFontMetrics(plain.font()).horizontalAdvance("Skip"));

    QWidget footer;
    // The selector names this one widget. A bare QWidget rule would colour the buttons inside as
    // well.
    footer.setStyleSheet(QStringLiteral("QWidget#footer { background: #272727; }"));
    footer.setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(&footer);
    row->addWidget(new TransparentButton(stepAction("back", "Back"), nullptr));
    row->addStretch();
    row->addWidget(new TransparentButton(stepAction("skip", "Skip"), nullptr));
    row->addWidget(new BorderedButton(stepAction("next", "Next"), nullptr));
    row->addWidget(new BorderedButton(stepAction("done", "Done", false), nullptr));
    footer.resize(360, 44);
    picture(footer, "onboarding-footer-buttons.png");
}

TEST_F(Buttons, FooterButtonsFadeOverAFifteenthAfterAFiftieth)
{
    TransparentButton button(stepAction("skip", "Skip"), nullptr);
    auto* in = button.fadeIn();
    // Paused, so that real time doesn't move the fade between the steps set by hand.
    in->pause();
    EXPECT_EQ(in->totalDuration(), 200);
    in->setCurrentTime(50);
    EXPECT_EQ(opacityOf(&button), 0.0) << "nothing in the first 0.05 s";
    // Of the 200 ms the first 50 are a wait, which leaves 150 for the fade: (125 - 50) / 150 is
    // 0.5. The bounds around it leave room for an easing curve.
    in->setCurrentTime(125);
    EXPECT_GT(opacityOf(&button), 0.3);
    EXPECT_LT(opacityOf(&button), 0.7);
    in->setCurrentTime(200);
    EXPECT_EQ(opacityOf(&button), 1.0);

    bool gone = false;
    button.show();
    auto* out = button.fadeOut([&] { gone = true; });
    out->pause();
    EXPECT_EQ(out->totalDuration(), 200);
    // Still within the wait of 50 ms, so the button is drawn in full.
    out->setCurrentTime(40);
    EXPECT_EQ(opacityOf(&button), 1.0);
    out->setCurrentTime(200);
    ASSERT_TRUE(test::processEventsUntil([&] { return gone; }));
    EXPECT_TRUE(button.isHidden());
    // The effect stays on the hidden button: without one opacityOf() would give 1.0.
    EXPECT_EQ(opacityOf(&button), 0.0);
}
