// The onboarding error row: its defaults, the plain line and the capsule banner, the height kept
// without a message, the close button's one call, and the fades on the animator's clock.
#include "../kit/KitApplication.h"
#include "ui/kit/Animator.h"
#include "ui/kit/PlatformColor.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QParallelAnimationGroup>
#include <QtGui/QFontMetrics>
#include <QtGui/QPalette>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace quiven;
using Look = OnboardingErrorRow::Look;

namespace {

class ErrorRow : public test::KitTest {
protected:
    // The animator is shared by the whole process, so a fade left running here would turn up in
    // the next test's groups().
    void TearDown() override { finishAnimations(); }

    // Direct children only, so that a group nested inside another is not counted and the size of
    // the list is the number of fades.
    static QList<QParallelAnimationGroup*> groups()
    {
        // Running ones only: a fade another test stopped halfway stays behind, stopped.
        QList<QParallelAnimationGroup*> running = Animator::shared().findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly);
        // A paused group stays in the list, since only stopped ones are taken out.
        running.removeIf([](QParallelAnimationGroup* g) { return g->state() == QAbstractAnimation::Stopped; });
        return running;
    }
    // Every running fade to its end, and the completions that follow.
    static void finishAnimations()
    {
        // The completion of one fade may start another, hence the rounds; their limit keeps fades
        // that go on starting each other from hanging the test.
        for (int round = 0; round < 10 && !groups().isEmpty(); ++round) {
            for (QParallelAnimationGroup* group : groups())
                group->setCurrentTime(group->totalDuration());
            QCoreApplication::processEvents();
            // processEvents() alone leaves the deferred deletions waiting.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The height a layout really gives the row, not its hint. The row keeps its geometry
    // afterwards, so some tests call this just to have it laid out and drop the result. It comes
    // back without a parent and hidden, and has to be shown again before a click.
    static int heightIn(OnboardingErrorRow& row, int width = 300)
    {
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        row.setParent(&holder);
        layout->addWidget(&row);
        holder.setFixedWidth(width);
        holder.show();
        QCoreApplication::processEvents();
        const int h = row.height();
        // The row belongs to the test, mostly on its stack. Left as a child, it would be deleted
        // by the holder's destructor.
        layout->removeWidget(&row);
        row.setParent(nullptr);
        return h;
    }
    void picture(QWidget& w, const char* name)
    {
        w.show();
        QCoreApplication::processEvents();
        quiven::test::checkLayout(w, name);
        EXPECT_TRUE(w.grab().save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
    }
};

}  // namespace

TEST_F(ErrorRow, MadeWithMessageAndActionOnlyItTakesTheDefaults)
{
    OnboardingErrorRow row(QStringLiteral("Wrong password"), nullptr);
    EXPECT_EQ(row.fontSize(), 11.0);
    EXPECT_EQ(row.rowFont().pointSizeF(), 11.0);
    EXPECT_EQ(row.rowFont().weight(), QFont::Normal);
    EXPECT_TRUE(row.preservesHeight());
    EXPECT_EQ(row.animationDuration(), 0.2);
    EXPECT_FALSE(row.usesCapsule());
    EXPECT_EQ(row.look(), Look::plain);
    EXPECT_EQ(row.plainLabel()->text(), "Wrong password");
    EXPECT_EQ(row.plainLabel()->palette().color(QPalette::WindowText), kit::systemRedColor());

    // The long form takes the message, the font size, whether the height is kept, the fade's
    // duration in seconds, whether the capsule is used, and the close action.
    OnboardingErrorRow absentSize(QStringLiteral("x"), std::nullopt, true, 0.2, false, nullptr);
    EXPECT_EQ(absentSize.rowFont().pointSizeF(), 11.0) << "an absent size is 11 points too";
}

TEST_F(ErrorRow, AnEmptyMessageIsAMessageInBothLooks)
{
    // An empty string is not the same as std::nullopt: it takes the look of a message, where an
    // absent one gives the placeholder or nothing.
    OnboardingErrorRow plain(QString(), nullptr);
    EXPECT_EQ(plain.look(), Look::plain);
    // isVisibleTo() tells whether the child would show if the row did, so the row itself need not
    // be shown.
    EXPECT_FALSE(plain.placeholder()->isVisibleTo(&plain));

    OnboardingErrorRow capsule(QString(), std::nullopt, true, 0.2, true, [] {});
    EXPECT_EQ(capsule.look(), Look::capsule);
    EXPECT_TRUE(capsule.banner()->isVisibleTo(&capsule));
    EXPECT_GT(heightIn(capsule), heightIn(plain)) << "padding around the empty text";
}

TEST_F(ErrorRow, TheBannerKeeps32PointsAtItsTrailingEdgeWithOrWithoutTheCloseButton)
{
    OnboardingErrorRow without(QStringLiteral("No connection"), std::nullopt, true, 0.2, true, nullptr);
    OnboardingErrorRow with(QStringLiteral("No connection"), std::nullopt, true, 0.2, true, [] {});
    EXPECT_EQ(without.closeButton(), nullptr);
    ASSERT_NE(with.closeButton(), nullptr);
    // Called for the layout alone: the geometries below are those it leaves behind.
    heightIn(without);
    heightIn(with);
    for (OnboardingErrorRow* row : {&without, &with}) {
        const QRect label = row->bannerLabel()->geometry();
        // QRect::right() is the last column inside the rectangle, hence the - 1: in a banner 300
        // wide a label ending at column 267 leaves 300 - 267 - 1 = 32. The same holds for bottom()
        // below.
        EXPECT_EQ(row->banner()->width() - label.right() - 1, 32);
        EXPECT_EQ(label.left(), 16);
        EXPECT_EQ(label.top(), 8);
        EXPECT_EQ(row->banner()->height() - label.bottom() - 1, 8);
    }
    // The close button in the top trailing corner, 4 points in, over the kept room.
    EXPECT_EQ(with.closeButton()->geometry().topRight(), QPoint(with.banner()->width() - 1 - 4, 4));
    with.resize(300, with.height());
    picture(with, "error-row-capsule.png");
    picture(without, "error-row-capsule-no-close.png");
}

// The banner's soft shadow lies whole inside the row: dark under the bar, nothing at any edge.
TEST_F(ErrorRow, TheBannersShadowEndsInsideTheRow)
{
    OnboardingErrorRow row(QStringLiteral("No connection"), std::nullopt, true, 0.2, true, [] {});
    heightIn(row);
    row.resize(300, row.sizeHint().height());
    QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the edge checks need an alpha of 0 wherever nothing
    // is painted.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the row's own window background, which would otherwise cover
    // the image up to its edges and hide where the shadow ends.
    row.render(&image, {}, {}, QWidget::DrawChildren);
    // The banner's rectangle in the row's coordinates, which are also those of the image.
    const QRect bar(row.banner()->mapTo(&row, QPoint()), row.banner()->size());
    EXPECT_GT(qAlpha(image.pixel(bar.center().x(), bar.bottom() + 3)), 0) << "shadow under the bar";
    EXPECT_GT(qAlpha(image.pixel(bar.left() - 2, bar.center().y())), 0) << "shadow at its side";
    // Every pixel of the outermost lines is checked, top and bottom here and the two sides after
    // it, so a shadow cut off at any edge is found.
    for (int x = 0; x < image.width(); ++x)
        for (int y : {0, image.height() - 1})
            EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    for (int y = 0; y < image.height(); ++y)
        for (int x : {0, image.width() - 1})
            EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

TEST_F(ErrorRow, ThePlainLookHasNoCloseButtonEvenWithAnAction)
{
    int calls = 0;
    // The short form leaves the capsule off, and without it the action has no button to be called
    // from.
    OnboardingErrorRow row(QStringLiteral("Wrong password"), [&] { ++calls; });
    EXPECT_EQ(row.closeButton(), nullptr);
    EXPECT_FALSE(row.bannerLabel()->isVisibleTo(&row));
    row.resize(300, row.sizeHint().height());
    picture(row, "error-row-plain.png");
    EXPECT_EQ(calls, 0);
}

TEST_F(ErrorRow, TheKeptLineIsLowerThanAOneLineBannerByItsPaddingAndShadow)
{
    OnboardingErrorRow kept(std::nullopt, nullptr);
    EXPECT_EQ(kept.look(), Look::placeholder);
    const int keptHeight = heightIn(kept);
    // The kept room is one line of the row's font, so a one-line plain message can come and go
    // without moving what lies below.
    EXPECT_EQ(keptHeight, QFontMetrics(kept.rowFont()).height());

    OnboardingErrorRow banner(QStringLiteral("Try again"), std::nullopt, true, 0.2, true, nullptr);
    // Its padding, and the room of its shadow: 3 points above, 9 below.
    EXPECT_EQ(heightIn(banner), keptHeight + 16 + 12);

    // Neither a message nor kept height: the row takes no room at all.
    OnboardingErrorRow nothing(std::nullopt, std::nullopt, false, 0.2, false, nullptr);
    EXPECT_EQ(nothing.look(), Look::none);
    EXPECT_EQ(nothing.sizeHint(), QSize(0, 0));
    EXPECT_EQ(nothing.heightForWidth(300), 0);
}

TEST_F(ErrorRow, OneCallPerCloseClickAndTheBannerStaysWhileTheMessageDoes)
{
    int calls = 0;
    OnboardingErrorRow row(QStringLiteral("No connection"), std::nullopt, true, 0.2, true, [&] { ++calls; });
    heightIn(row);
    row.resize(300, row.sizeHint().height());
    row.show();
    // The click is aimed at the middle of the button, so the row has to be shown and laid out
    // first.
    QCoreApplication::processEvents();
    QTest::mouseClick(row.closeButton(), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    // The first click neither hid nor disabled the button. Taking the message away is left to the
    // row's owner.
    QTest::mouseClick(row.closeButton(), Qt::LeftButton);
    EXPECT_EQ(calls, 2);
    // The same text again must not take the banner down; any fade it might start is run to its end
    // before the look is checked.
    row.setMessage(QStringLiteral("No connection"));
    finishAnimations();
    EXPECT_EQ(row.look(), Look::capsule);
    EXPECT_TRUE(row.banner()->isVisible());
}

TEST_F(ErrorRow, MessagesFadeInAndOutOverTheDurationAndAnotherTextShowsAtOnce)
{
    OnboardingErrorRow row(std::nullopt, std::nullopt, true, 0.2, false, nullptr);
    row.resize(300, 30);
    row.show();
    QCoreApplication::processEvents();
    // The list covers the whole process, so it has to be empty before the sizes below can speak
    // for this row alone.
    ASSERT_TRUE(groups().isEmpty());

    row.setMessage(QStringLiteral("Wrong password"));
    EXPECT_FALSE(row.placeholder()->isVisible()) << "the placeholder goes at once";
    ASSERT_EQ(groups().size(), 1);
    QParallelAnimationGroup* fadeIn = groups().front();
    EXPECT_EQ(fadeIn->totalDuration(), 200);
    // Half of the 200 ms. No event loop runs between this and the reading, so the clock can't move
    // on, and the wide bounds allow for an easing curve.
    fadeIn->setCurrentTime(100);
    // The fade is on the label's parent, not on the label itself.
    const double halfway = Animator::alphaValue(row.plainLabel()->parentWidget());
    EXPECT_GT(halfway, 0.2);
    EXPECT_LT(halfway, 0.8);
    finishAnimations();
    EXPECT_EQ(Animator::alphaValue(row.plainLabel()->parentWidget()), 1.0);

    row.setMessage(QStringLiteral("Unknown e-mail"));
    EXPECT_TRUE(groups().isEmpty()) << "a new text within one look is no fade";
    EXPECT_EQ(row.plainLabel()->text(), "Unknown e-mail");

    row.setMessage(std::nullopt);
    ASSERT_EQ(groups().size(), 1);
    // The placeholder is back as soon as the fade-out starts, while the old text is hidden only
    // once the fade has ended.
    EXPECT_TRUE(row.placeholder()->isVisible());
    finishAnimations();
    EXPECT_FALSE(row.plainLabel()->isVisible());
    EXPECT_EQ(row.look(), Look::placeholder);
}

TEST_F(ErrorRow, ALongMessageWrapsAndTheBannerGrows)
{
    OnboardingErrorRow one(QStringLiteral("Short"), std::nullopt, true, 0.2, true, nullptr);
    OnboardingErrorRow many(QStringLiteral("A message long enough to need three or more lines of text in a row "
                                           "that is only two hundred points wide, so it wraps"),
                            std::nullopt, true, 0.2, true, nullptr);
    EXPECT_GT(heightIn(many, 200), heightIn(one, 200) + QFontMetrics(many.rowFont()).height());
}
