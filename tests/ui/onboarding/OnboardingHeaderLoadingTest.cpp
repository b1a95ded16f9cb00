// The header of the device being set up and the waiting screen: their texts by model, the
// picture's height, what can be selected, and how they follow the queue's current device.
#include "OnboardingViewTestSupport.h"

#include "ui/onboarding/OnboardingHeaderView.h"
#include "ui/onboarding/OnboardingLoadingView.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quiven;

namespace {

// Drives the header and the waiting screen and reads back their labels, pixmaps and geometry. The
// header gets its GUID and model directly, in the constructor or through setDevice. The loading
// view gets the fixture's manager, so its tests change the queue and wait for the text to follow.
// Tests that measure positions size and show the widget and let it settle first, because geometry
// is only final after that. The fade test pauses each animation and sets its time by hand, so no
// check depends on the real clock.
class HeaderAndLoading : public test::OnboardingViewTest {};

}  // namespace

TEST_F(HeaderAndLoading, TheHeaderShowsTheModelsTexts)
{
    struct Case {
        DeviceType type;
        const char* title;
        const char* model;
        bool picture;
    };
    // An unknown model is the one case without a picture: imageName has no value for it, and the
    // label must be hidden as well.
    const Case cases[] = {
        {DeviceType::dorvex, "Dorvex Setup", "Dorvex", true},
        {DeviceType::tessuk, "Tessuk Setup", "Tessuk", true},
        {DeviceType::unknown, "No Device Found", "No Device", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        OnboardingHeaderView header("0123-ABCD", c.type);
        header.resize(450, header.sizeHint().height());
        header.show();
        // The checks below need this: isVisible is true only once the header itself is shown, and
        // mapTo needs finished geometry.
        settle();
        EXPECT_EQ(header.titleLabel()->text(), c.title);
        EXPECT_EQ(header.modelNameLabel()->text(), c.model);
        EXPECT_EQ(header.guidLabel()->text(), "0123-ABCD");
        EXPECT_EQ(OnboardingHeaderView::imageName(c.type).has_value(), c.picture);
        EXPECT_EQ(header.pictureLabel()->isVisible(), c.picture);
        if (c.picture) {
            // Only an upper limit, because a picture that had to be narrowed is also lower than
            // the band.
            EXPECT_LE(header.pictureLabel()->height(), OnboardingHeaderView::bandHeight);
            EXPECT_FALSE(header.pictureLabel()->pixmap().isNull());
        } else {
            // The texts start at the leading padding.
            EXPECT_EQ(header.titleLabel()->mapTo(&header, QPoint(0, 0)).x(), 16);
        }
    }
}

TEST_F(HeaderAndLoading, ALongGuidNarrowsThePictureInsteadOfTheContent)
{
    // A GUID as the devices report it; beside the desktop model's wide picture it needs more
    // than the content's 450 points.
    OnboardingHeaderView header("5A10C3E2D4B60011-00A0B1-0000DE0011", DeviceType::dorvex);
    // The minimum is checked by itself, before the resize: a minimum above 450 would let the
    // header push its host wider.
    EXPECT_LE(header.minimumSizeHint().width(), 450);
    header.resize(450, header.sizeHint().height());
    header.show();
    settle();
    EXPECT_EQ(header.width(), 450);
    // The GUID is whole and inside the band's trailing padding.
    EXPECT_GE(header.guidLabel()->width(), header.guidLabel()->sizeHint().width());
    // Maps the label's right edge into the header: it may reach x = 434 at most, which leaves the
    // 16 of padding.
    EXPECT_LE(header.guidLabel()->mapTo(&header, QPoint(header.guidLabel()->width(), 0)).x(), 450 - 16);
    // The picture keeps its proportions, smaller and no taller than the band.
    const QSize natural = header.pictureLabel()->sizeHint();
    // Device-independent size, so that on a high-density screen it is in the same units as the
    // label's size hint.
    const QSize shown = header.pictureLabel()->pixmap().deviceIndependentSize().toSize();
    // Strictly smaller, which shows that the GUID really took room from the picture; at full size
    // the proportion check below would prove nothing.
    EXPECT_LT(shown.width(), natural.width());
    EXPECT_LE(shown.height(), OnboardingHeaderView::bandHeight);
    // Both sides are rounded to whole points, so the ratios match only roughly. A 2:1 picture
    // shown at 151 by 75 gives 2.013, inside the 0.05.
    EXPECT_NEAR(double(shown.width()) / shown.height(), double(natural.width()) / natural.height(), 0.05);

    // With room again it is drawn at its full size.
    header.setDevice("F-1", DeviceType::dorvex);
    settle();
    // The natural size was read while the picture was narrowed, so the label's size hint has to
    // report the full size, not the one shown at the time.
    EXPECT_EQ(header.pictureLabel()->pixmap().deviceIndependentSize().toSize(), natural);
}

TEST_F(HeaderAndLoading, OnlyTheGuidCanBeSelectedAndAnEmptyGuidIsAnEmptyLine)
{
    OnboardingHeaderView header("", DeviceType::dorvex);
    // The flags are a set, so this asks only for mouse selection; the two labels below must have
    // no flag set.
    EXPECT_TRUE(header.guidLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(header.titleLabel()->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(header.modelNameLabel()->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(header.guidLabel()->text(), "");
}

TEST_F(HeaderAndLoading, TheHeaderFollowsADeviceChange)
{
    // Starts without a picture, so the change has to bring the picture back as well as replace the
    // texts.
    OnboardingHeaderView header("A", DeviceType::unknown);
    header.setDevice("B", DeviceType::tessuk);
    EXPECT_EQ(header.titleLabel()->text(), "Tessuk Setup");
    EXPECT_EQ(header.guidLabel()->text(), "B");
    // Asks isHidden because this header is never shown: isVisible would be false for every child,
    // while isHidden tells only whether the label itself was hidden.
    EXPECT_FALSE(header.pictureLabel()->isHidden());
    // The band is the picture's height plus the top inset.
    EXPECT_EQ(header.height(), OnboardingHeaderView::bandHeight + 16);
}

TEST_F(HeaderAndLoading, ACustomMessageIsShownAsGivenEvenEmpty)
{
    // With a device queued, the fallback text would name Dorvex, so a view that ignored the given
    // message would be noticed.
    queue("F-1", DeviceType::dorvex);
    OnboardingLoadingView given(manager, QString("Preparing next device..."));
    EXPECT_EQ(given.message(), "Preparing next device...");
    // A null QString still fills the optional. It counts as a message, an empty one, unlike
    // std::nullopt, which asks for the text by model.
    OnboardingLoadingView empty(manager, QString());
    EXPECT_EQ(empty.message(), "");
    EXPECT_EQ(empty.messageLabel()->text(), "");
}

TEST_F(HeaderAndLoading, WithoutAMessageTheTextNamesTheModelAndFollowsTheDevice)
{
    OnboardingLoadingView view(manager, std::nullopt);
    EXPECT_EQ(view.message(), "Initializing...");
    queue("F-1", DeviceType::dorvex);
    // Waits instead of reading at once, so the check holds whether the view updates inside the
    // call or on a later event.
    ASSERT_TRUE(waitUntil([&] { return view.messageLabel()->text() == "Initializing Dorvex..."; }));
    queue("F-2", DeviceType::tessuk);
    ASSERT_TRUE(waitUntil([&] { return view.messageLabel()->text() == "Initializing Tessuk..."; }));
    // An unknown model has no name to insert, so the text goes back to the general one.
    queue("F-3", DeviceType::unknown);
    ASSERT_TRUE(waitUntil([&] { return view.messageLabel()->text() == "Initializing..."; }));
    // An index outside the queue counts as no device.
    queue("F-1", DeviceType::dorvex);
    OnboardingDeviceSetupState state = manager->deviceSetup();
    state.queue.currentIndex = 3;
    manager->setDeviceSetup(state);
    ASSERT_TRUE(waitUntil([&] { return view.messageLabel()->text() == "Initializing..."; }));
}

TEST_F(HeaderAndLoading, TheBarIs320WideInAWiderHostAndTheHostsWidthOtherwise)
{
    queue("F-1", DeviceType::tessuk);
    // One width on each side of the limit: a host of 450 gives a bar of 320, a host of 200 gives a
    // bar of 200.
    for (int hostWidth : {450, 200}) {
        SCOPED_TRACE(hostWidth);
        QWidget host;
        host.setStyleSheet("background: #272727;");
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The host owns the view as its parent, so each round's view goes with its host at the end
        // of the loop body.
        auto* view = new OnboardingLoadingView(manager, std::nullopt, &host);
        layout->addWidget(view);
        host.resize(hostWidth, 300);
        host.show();
        settle();
        EXPECT_EQ(view->bar()->width(), std::min(hostWidth, 320));
        // Minimum and maximum both 0 put a QProgressBar into its busy state, with no percentage.
        EXPECT_EQ(view->bar()->minimum(), 0);
        EXPECT_EQ(view->bar()->maximum(), 0);
        // The block stands in the vertical middle.
        const int middle = view->bar()->mapTo(view, QPoint(0, 0)).y();
        // The host is 300 high, so its middle is 150; the 50 either way leaves room for the text
        // that shares the block with the bar.
        EXPECT_GT(middle, 100);
        EXPECT_LT(middle, 200);
        if (hostWidth == 450) {
            EXPECT_TRUE(drawn(picture(host, "onboarding-loading.png")));
        }
    }
}

TEST_F(HeaderAndLoading, TheLoadingViewFadesInAndOutEaseInOutOverATenthOfASecond)
{
    // A widget without an effect is drawn at full opacity, so no effect reads as 1.0.
    const auto opacity = [](QWidget* w) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    QWidget host;
    host.resize(450, 300);
    auto* loading = new OnboardingLoadingView(manager, QStringLiteral("Wait"), &host);
    // Hidden before the host is shown, so that fadeIn has to make the view visible itself.
    loading->hide();
    host.show();
    QAbstractAnimation* in = loading->fadeIn();
    // Stops the clock right after the start; from here the time moves only through setCurrentTime.
    in->pause();
    EXPECT_EQ(in->totalDuration(), OnboardingLoadingView::fadeMilliseconds);
    EXPECT_EQ(OnboardingLoadingView::fadeMilliseconds, 100);
    auto* curve = dynamic_cast<QVariantAnimation*>(in);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->easingCurve().type(), QEasingCurve::InOutQuad);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_EQ(opacity(loading), 0.0);
    // Half of the 100 ms, where the ease-in-out curve stands at 0.5; the limits leave 0.2 on each
    // side.
    in->setCurrentTime(50);
    EXPECT_GT(opacity(loading), 0.3);
    EXPECT_LT(opacity(loading), 0.7);
    // Setting the full duration finishes the animation. The effect must then be gone, and the test
    // does not touch the animation again after this.
    in->setCurrentTime(100);
    settle();
    EXPECT_EQ(loading->graphicsEffect(), nullptr);
    EXPECT_TRUE(loading->isVisible());

    bool done = false;
    QAbstractAnimation* out = loading->fadeOut([&] { done = true; });
    out->pause();
    EXPECT_EQ(out->totalDuration(), 100);
    out->setCurrentTime(30);
    // At 30 of 100 ms an InOutQuad curve has covered 2 * 0.3 * 0.3 = 0.18, so the opacity should
    // be near 0.82, still well above half.
    EXPECT_GT(opacity(loading), 0.5);
    out->setCurrentTime(100);
    settle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(loading->isHidden()) << "hidden before its effect goes, never shown again at full opacity";
}
