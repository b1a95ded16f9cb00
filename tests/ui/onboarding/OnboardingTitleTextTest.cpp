// The onboarding title paragraph: which pieces become links and which address each opens, the
// blue of a link that opens nothing, clicks through the workspace's opener, and wrapping that
// never cuts the text.
#include "../kit/KitApplication.h"
#include "platform/workspace/Workspace.h"
#include "ui/kit/PlatformColor.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quiven;
using Piece = OnboardingTitleText::LinkPiece;
using platform::workspace::Workspace;

namespace {

// Checks how the title turns parts of its text into links, and what a click on them opens. The
// shared workspace's opener is replaced for the length of each test by one that records addresses,
// so a click can be checked without starting anything. Pieces are named by their character offset
// in the title, and the click helper turns an offset into a point on the widget. Colour and
// wrapping are checked on the shown widget, from its pixels and its heights.
class TitleText : public test::KitTest {
protected:
    void SetUp() override
    {
        // The opener is shared by the whole process and captures this fixture, so TearDown has to
        // replace it before the fixture goes; otherwise a later click would write to a destroyed
        // list.
        Workspace::shared().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    // Never the desktop's handler in this binary, and never an empty opener to call.
    void TearDown() override
    {
        Workspace::shared().setOpener([](const std::string&) { return false; });
    }
    void picture(QWidget& w, const char* name)
    {
        w.show();
        QCoreApplication::processEvents();
        quiven::test::checkLayout(w, name);
        EXPECT_TRUE(w.grab().save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
    }
    // Clicks the middle of the piece that starts at the given offset. A failed ASSERT here leaves
    // only this helper, not the test that called it.
    void clickPiece(OnboardingTitleText& text, qsizetype start)
    {
        const QRectF r = text.pieceRect(start);
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(&text, Qt::LeftButton, {}, r.center().toPoint());
    }
    // Addresses in the order they were opened; each test has its own fixture, so the list starts
    // empty.
    std::vector<std::string> opened;
};

// The tests rely on these offsets: "the" stands at 5 and again at 19, "Terms" at 9 and "Privacy
// Policy" at 23 with 14 characters. Changing the sentence means changing them.
const QString kTitle = QStringLiteral("Read the Terms and the Privacy Policy before you go on.");

}  // namespace

TEST_F(TitleText, TheOneLinkFormNeedsBothTheLinkAndAPiece)
{
    struct Case {
        std::optional<QString> link, forText;
        std::size_t links;
    };
    // An empty string and a missing value differ for the link: an empty link still makes a piece a
    // link, a missing one does not. For the piece, both mean no link.
    const Case cases[] = {
        {QStringLiteral("https://example.org/terms"), QStringLiteral("Terms"), 1},
        {QStringLiteral("https://example.org/terms"), QString(), 0},
        {QStringLiteral("https://example.org/terms"), std::nullopt, 0},
        {std::nullopt, QStringLiteral("Terms"), 0},
        {QString(), QStringLiteral("Terms"), 1},
    };
    for (const Case& c : cases) {
        OnboardingTitleText text(kTitle, c.link, c.forText);
        EXPECT_EQ(text.links().size(), c.links);
        if (c.links == 0) {
            EXPECT_TRUE(text.pieces().empty());
        }
    }
}

TEST_F(TitleText, PiecesLinkTheirFirstOccurrenceAndTheLaterEntryWins)
{
    using LT = OnboardingTitleText::LinkTarget;
    const QUrl terms(QStringLiteral("https://example.org/terms"));
    const QUrl privacy(QStringLiteral("https://example.org/privacy"));
    struct Case {
        const char* what;
        std::vector<LT> links;
        std::vector<Piece> pieces;
    };
    // Expected pieces are offset, length and address. The search minds case, so "terms" is not
    // found in "Terms", and "the" gives only the occurrence at 5, not the one at 19.
    const Case cases[] = {
        {"missing", {{terms.toString(), QStringLiteral("terms")}}, {}},
        {"twice found: the first", {{terms.toString(), QStringLiteral("the")}}, {{5, 3, terms}}},
        {"two entries, two addresses",
         {{terms.toString(), QStringLiteral("Terms")}, {privacy.toString(), QStringLiteral("Privacy Policy")}},
         {{9, 5, terms}, {23, 14, privacy}}},
        {"the same piece twice: the later address",
         {{terms.toString(), QStringLiteral("Terms")}, {privacy.toString(), QStringLiteral("Terms")}},
         {{9, 5, privacy}}},
        {"an empty link is blue and opens nothing", {{QString(), QStringLiteral("Terms")}}, {{9, 5, std::nullopt}}},
        {"an empty piece is skipped", {{terms.toString(), QString()}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnboardingTitleText text(kTitle, c.links);
        EXPECT_EQ(text.pieces(), c.pieces);
    }
    // There is no text to find the piece in, so the entry yields no link.
    OnboardingTitleText empty(QString(), {{terms.toString(), QStringLiteral("Terms")}});
    EXPECT_TRUE(empty.pieces().empty());
    EXPECT_GT(empty.heightForWidth(300), 0) << "an empty paragraph still has its line";
}

TEST_F(TitleText, ClickingAPieceOpensItsAddressAndAnEmptyLinkNothing)
{
    OnboardingTitleText text(kTitle, {{QStringLiteral("https://example.org/terms"), QStringLiteral("Terms")},
                                      {QString(), QStringLiteral("Privacy Policy")}});
    // Takes the height for this width before showing, so the text has its full room when pieces
    // are looked up and clicked.
    text.resize(600, text.heightForWidth(600));
    text.show();
    QCoreApplication::processEvents();
    clickPiece(text, 9);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.org/terms");
    // The second piece has an empty link: the click lands on it, and the list must stay at one
    // entry.
    clickPiece(text, 23);
    EXPECT_EQ(opened.size(), 1u);
    // A point at the left of the first line, in the word "Read", ahead of both pieces.
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(3, 5));
    EXPECT_EQ(opened.size(), 1u) << "plain text opens nothing";

    // Both pieces drawn in the system blue, the rest in the primary colour.
    const QImage image = text.grab().toImage();
    // Finds the largest excess of blue over red in the area. Grey, black and white give about 0,
    // and one clearly blue pixel is enough, since much of the area is background between the
    // letters.
    auto bluest = [&](QRectF r) {
        int best = 0;
        for (int x = int(r.left()); x < int(r.right()); ++x)
            for (int y = int(r.top()); y < int(r.bottom()); ++y) {
                const QColor c = image.pixelColor(x, y);
                best = std::max(best, c.blue() - c.red());
            }
        return best;
    };
    EXPECT_GT(bluest(text.pieceRect(9)), 100);
    EXPECT_GT(bluest(text.pieceRect(23)), 100);
    // The area before the first piece, ending one pixel early so that the soft edge of a blue
    // letter does not count.
    EXPECT_LT(bluest(QRectF(0, 0, text.pieceRect(9).left() - 1, text.pieceRect(9).bottom())), 30);
    picture(text, "onboarding-title-text.png");
}

TEST_F(TitleText, ALongTitleWrapsThreePointsApartAndIsNeverCut)
{
    const QString longTitle = kTitle + QLatin1Char(' ') + kTitle + QLatin1Char(' ') + kTitle;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new OnboardingTitleText(longTitle, {});
    layout->addWidget(text);
    // The stretch takes the spare height of the 400 high column; without it the layout could give
    // that to the text, and the exact height below would not hold.
    layout->addStretch();
    column.resize(200, 400);
    column.show();
    QCoreApplication::processEvents();
    EXPECT_GT(text->lineCount(), 3);
    const qreal line = QFontMetricsF(text->font()).height();
    // A lower limit from the font: four lines of 16 need 4 * 16 + 3 * 3 = 73, the 3 being the
    // space between two lines.
    EXPECT_GE(text->height(), int(text->lineCount() * line + (text->lineCount() - 1) * 3));
    EXPECT_EQ(text->height(), text->heightForWidth(200));
    OnboardingTitleText oneLine(QStringLiteral("Short"), {});
    // The height grows by the same amount for every line, the last one included: if one line takes
    // 19, four must take exactly 76.
    EXPECT_EQ(text->heightForWidth(200) - text->lineCount() * oneLine.heightForWidth(200), 0)
        << "each line is one line's height with its spacing";
    picture(column, "onboarding-title-text-wrapped.png");
}
