// The rich text view replaces its text only when the new one differs, keeping the selection
// within the new text, and never lets the user edit it.
#include "KitApplication.h"
#include "foundation/gui/AttributedString.h"
#include "ui/kit/QuivenTextView.h"

#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

class RichText : public test::KitTest {};

QTextDocumentFragment html(const QString& text) { return QTextDocumentFragment::fromHtml(text); }

QString longText()
{
    // Two hundred paragraphs make the document much taller than the view, so there is a long way
    // to scroll.
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("<p>Clause %1 of the licence.</p>").arg(i);
    return text;
}

void select(QTextEdit& view, int from, int to)
{
    // textCursor positions are changed on a copy: the selection, with its anchor at `from` and its
    // moving end at `to`, shows only once the cursor is handed back to the view.
    QTextCursor cursor(view.document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

}  // namespace

TEST_F(RichText, AnEqualTextKeepsSelectionAndScroll)
{
    QuivenTextView view(html(longText()));
    view.resize(300, 200);
    view.show();
    // Selecting comes before scrolling, because setting a cursor scrolls it into view and would
    // undo a scroll position set earlier.
    select(view, 10, 25);
    QScrollBar* scroller = view.verticalScrollBar();
    ASSERT_GT(scroller->maximum(), 100);
    scroller->setValue(scroller->maximum() / 2);
    const int scrolled = scroller->value();
    // A second fragment built from the same text, so the view has to compare contents and not
    // objects.
    view.setAttributedText(html(longText()));
    EXPECT_EQ(scroller->value(), scrolled);
    EXPECT_EQ(view.textCursor().anchor(), 10);
    EXPECT_EQ(view.textCursor().position(), 25);

    // The same characters in another format are a different text.
    view.setAttributedText(html(longText().replace(QStringLiteral("Clause 3 "), QStringLiteral("<b>Clause 3</b> "))));
    EXPECT_TRUE(view.document()->toHtml().contains(QStringLiteral("font-weight")));
}

TEST_F(RichText, ADifferentTextKeepsTheSelectionWithinIt)
{
    QuivenTextView view(html(QStringLiteral("<p>The licence agreement, in full.</p>")));
    // Characters 4 to 11 are "licence" in both texts, so keeping the positions keeps the same word
    // selected.
    select(view, 4, 11);
    view.setAttributedText(html(QStringLiteral("<p>The licence, changed.</p>")));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("The licence, changed."));
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("licence"));

    // Characters 13 to 21 are "changed." at the end of the text. "Short" has only 5 characters, so
    // both ends are pulled back to 5 and the selection becomes empty.
    select(view, 13, 21);
    view.setAttributedText(html(QStringLiteral("<p>Short</p>")));
    EXPECT_EQ(view.textCursor().anchor(), 5);
    EXPECT_EQ(view.textCursor().position(), 5);
}

TEST_F(RichText, TypingChangesNothingAndTheBoxIsBordered)
{
    QuivenTextView view(html(QStringLiteral("<p>Read only</p>")));
    view.show();
    view.setFocus();
    // Letters and Backspace are both tried, since a view could refuse to insert and still delete.
    QTest::keyClicks(view.viewport(), QStringLiteral("typed"));
    QTest::keyClick(view.viewport(), Qt::Key_Backspace);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Read only"));
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_TRUE(view.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(view.frameShape(), QFrame::Box);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    QuivenTextView empty;
    EXPECT_TRUE(empty.toPlainText().isEmpty());
    EXPECT_FALSE(empty.horizontalScrollBar()->isVisible());
}

// A fixed colour is turned over in lightness and keeps its hue: black becomes white, and navy a
// light blue. Text without a colour of its own gets none, so it goes on following the palette.
TEST_F(RichText, ColoursAdaptToTheDarkAppearance)
{
    QuivenTextView view(html(QStringLiteral("<p><span style=\"color:#000000\">Black</span> "
                                             "<span style=\"color:#1a3d80\">navy</span> plain</p>")));
    const auto colourAt = [&](int position) {
        QTextCursor cursor(view.document());
        // A cursor's charFormat is that of the character before it, hence the + 1. In "Black navy
        // plain", 0 falls in the first word, 7 in the second and 12 in the third.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    EXPECT_EQ(colourAt(0).foreground().color().rgb(), QColor(Qt::white).rgb());
    const QColor navy = colourAt(7).foreground().color();
    EXPECT_EQ(navy.hslHue(), QColor(0x1a, 0x3d, 0x80).hslHue());
    EXPECT_GT(navy.lightnessF(), 0.5);
    EXPECT_FALSE(colourAt(12).hasProperty(QTextFormat::ForegroundBrush));
    // The text given stays as it was, so giving it again changes nothing.
    EXPECT_TRUE(view.attributedText().toHtml().contains(QStringLiteral("#000000")));
}

TEST_F(RichText, TextInTheSystemColourReadsLightOnTheDarkBox)
{
    // An attributed text in the system text colour sets no colour of its own: the view draws it
    // in its palette's, and turns over only the colours the text fixes.
    TextAttributes system;
    system.systemTextColor = true;
    const auto document = AttributedString(QStringLiteral("Release notes"), system).toTextDocument();
    QuivenTextView view{QTextDocumentFragment(document.get())};
    view.resize(300, 120);
    view.show();
    QCoreApplication::processEvents();
    QTextCursor cursor(view.document());
    cursor.setPosition(1);
    const QTextCharFormat format = cursor.charFormat();
    // If the text fixes no colour, it is painted in the palette's text colour, so that is the one
    // to measure.
    const QColor shown = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                          : view.palette().color(QPalette::Text);
    EXPECT_GT(shown.lightnessF(), 0.6);
    // With the text above 0.6 and the box below 0.3, their lightness differs by more than 0.3.
    // Checking the text alone would not show that it can be read.
    EXPECT_LT(view.palette().color(QPalette::Base).lightnessF(), 0.3);
}
