// The onboarding window's backdrop, its step card at the content insets and the separator line,
// by their pixels offscreen; each is written as a picture beside the test.
#include "../kit/KitApplication.h"
#include "support/LayoutFaults.h"
#include "ui/onboarding/ColorFromHex.h"
#include "ui/onboarding/OnboardingBackgroundView.h"
#include "ui/onboarding/OnboardingLayout.h"
#include "ui/onboarding/Separator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quiven;

namespace {

class Backgrounds : public test::KitTest {
protected:
    QImage shot(QWidget& w, const char* name)
    {
        w.show();
        QCoreApplication::processEvents();
        test::checkLayout(w, name);
        const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(image.save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
        return image;
    }
};

// A plain opaque box of one colour and a fixed size.
class Box : public QWidget {
public:
    Box(QColor color, QSize size) : color_(color)
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST_F(Backgrounds, TheContentInsetsAre16162And16)
{
    EXPECT_EQ(OnboardingLayout::contentInsets, (OnboardingEdgeInsets{16, 16, 8, 16}));
    EXPECT_EQ(OnboardingLayout::contentInsets.margins(), QMargins(16, 16, 16, 8));
}

TEST_F(Backgrounds, TheBackdropFillsAllItIsGivenAndCentresTheContent)
{
    auto* box = new Box(Qt::red, QSize(40, 20));
    OnboardingBackgroundView view(box);
    view.resize(200, 100);
    const QImage image = shot(view, "onboarding-backdrop.png");
    EXPECT_EQ(image.pixelColor(0, 0), colorFromHex(QStringLiteral("#1e1e1e")));
    EXPECT_EQ(image.pixelColor(199, 99), colorFromHex(QStringLiteral("#1e1e1e")));
    EXPECT_EQ(box->geometry(), QRect(80, 40, 40, 20));
    EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::red));
}

TEST_F(Backgrounds, TheCardStandsAtTheInsetsWithItsFillOutlineAndRoundedCorners)
{
    auto* box = new Box(Qt::red, QSize(40, 20));
    auto* card = new OnboardingContentBackgroundView(box);
    OnboardingBackgroundView view(card);
    view.resize(300, 200);
    const QImage image = shot(view, "onboarding-card.png");

    EXPECT_EQ(card->cardRect(), QRect(16, 16, 300 - 32, 200 - 16 - 8));
    // The content at the card's top centre; the rest of the card its fill.
    EXPECT_EQ(box->mapTo(&view, QPoint(0, 0)), QPoint(16 + (268 - 40) / 2, 16));
    EXPECT_EQ(image.pixelColor(150, 100), colorFromHex(QStringLiteral("#272727")));
    EXPECT_EQ(image.pixelColor(150, 30), QColor(Qt::red));
    // Outside the card, at its insets, the backdrop.
    EXPECT_EQ(image.pixelColor(8, 100), colorFromHex(QStringLiteral("#1e1e1e")));
    EXPECT_EQ(image.pixelColor(150, 196), colorFromHex(QStringLiteral("#1e1e1e")));
    // The 1-point outline straddles the card's edge: half a point over the backdrop, half over
    // the fill, both lighter than what lies beneath.
    const QColor outline = colorFromHex(QStringLiteral("#525252"));
    EXPECT_TRUE(near(image.pixelColor(8 + 8, 100), QColor(56, 56, 56), 8)) << image.pixelColor(16, 100).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(15, 100), QColor(56, 56, 56), 8)) << image.pixelColor(15, 100).name().toStdString();
    EXPECT_GT(image.pixelColor(283, 100).red(), 39);
    EXPECT_LT(image.pixelColor(283, 100).red(), outline.red());
    // Radius 12: the corner of the card's square is backdrop, 12 points in along the diagonal
    // it is the fill.
    EXPECT_EQ(image.pixelColor(17, 17 + 150), colorFromHex(QStringLiteral("#272727")));
    EXPECT_EQ(image.pixelColor(17, 190), colorFromHex(QStringLiteral("#1e1e1e")));
    EXPECT_EQ(image.pixelColor(16 + 12, 191 - 12), colorFromHex(QStringLiteral("#272727")));
}

TEST_F(Backgrounds, ContentLargerThanTheCardIsCutAtItsRoundedEdges)
{
    auto* box = new Box(Qt::red, QSize(400, 400));
    // Too large for the card on purpose: how the card cuts it is what this test looks at.
    kit::setOverhangs(box);
    auto* card = new OnboardingContentBackgroundView(box);
    OnboardingBackgroundView view(card);
    view.resize(300, 200);
    const QImage image = shot(view, "onboarding-card-clipped.png");
    EXPECT_EQ(image.pixelColor(150, 100), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(17, 17), colorFromHex(QStringLiteral("#1e1e1e"))) << "cut at the corner";
    EXPECT_EQ(image.pixelColor(150, 195), colorFromHex(QStringLiteral("#1e1e1e"))) << "cut at the bottom";
    // Opaque content up to the edge covers the inner half of the outline; its outer half stays.
    EXPECT_EQ(image.pixelColor(150, 16), QColor(Qt::red));
    EXPECT_GT(image.pixelColor(150, 15).red(), 30);
}

TEST_F(Backgrounds, SeparatorsAreOnePointBarsInTheSeparatorColourByDefault)
{
    struct Case {
        bool horizontal;
        bool rounded;
        QSize expected;
    };
    const Case cases[] = {{true, false, QSize(300, 1)}, {true, true, QSize(300, 1)},
                          {false, false, QSize(1, 40)}, {false, true, QSize(1, 40)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << c.rounded);
        QWidget holder;
        holder.setFixedSize(300, 40);
        auto* line = new Separator(c.horizontal, c.rounded);
        QBoxLayout* layout = c.horizontal ? static_cast<QBoxLayout*>(new QVBoxLayout(&holder))
                                          : static_cast<QBoxLayout*>(new QHBoxLayout(&holder));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(line);
        holder.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(line->size(), c.expected);
        EXPECT_EQ(line->cornerRadius(), c.rounded ? 1.0 : 0.0);
        EXPECT_EQ(line->color(), QuivenColor::Custom(QStringLiteral("macOSSeparator")).qColor());
        // Square ends reach the last pixel at full colour; rounded ones soften it.
        const QImage image = line->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QPoint end = c.horizontal ? QPoint(299, 0) : QPoint(0, 39);
        const QPoint middle = c.horizontal ? QPoint(150, 0) : QPoint(0, 20);
        const int endAlpha = image.pixelColor(end).alpha();
        const int middleAlpha = image.pixelColor(middle).alpha();
        if (c.rounded) {
            EXPECT_LT(endAlpha, middleAlpha);
        } else {
            EXPECT_EQ(endAlpha, middleAlpha);
        }
    }
}
