// Markdown to styled text: the text and the attributes of each run, and the QTextDocument the
// views get.
#include "foundation/gui/MarkdownImporter.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

#include "support/QtApplication.h"

using namespace quiven;

namespace {

// Turns short Markdown texts into attributed strings and compares them run by run: text, font,
// colour, paragraph style and link. The expected looks are shared constants, and one helper checks
// a run against them, so a change of the importer's sizes or indents is followed up here in one
// place. The last test goes one step further and reads the blocks and fragments of the
// QTextDocument made from the same string. A Qt application has to exist before the first font is
// made, so the suite sets one up ahead of its tests.
class Markdown : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quiven::test::ensureQtApplication<QGuiApplication>(); }
    static AttributedString import(const char* text) { return MarkdownImporter().attributedString(QString::fromUtf8(text)); }
};

struct Style {
    QuivenFont::Face face;
    double size;
};

// A missing style stands for a separator run, which must carry no font and no system text colour;
// a missing paragraph means that the run must have no paragraph style at all. The ASSERT on the
// font guards the dereference below it, but it leaves only this helper: the calling test goes on
// with its next run.
void expectRun(const AttributedString::Run& run, const char* text, std::optional<Style> style,
               std::optional<ParagraphStyle> paragraph = std::nullopt)
{
    EXPECT_EQ(run.text, QString::fromUtf8(text));
    ASSERT_EQ(run.attributes.font.has_value(), style.has_value()) << text;
    if (style) {
        EXPECT_EQ(run.attributes.font->face(), style->face) << text;
        EXPECT_EQ(run.attributes.font->pointSize(), style->size) << text;
    }
    // Colour goes with font: a run that has a font must also ask for the system text colour, and a
    // separator must not.
    EXPECT_EQ(run.attributes.systemTextColor, style.has_value()) << text;
    EXPECT_EQ(run.attributes.paragraphStyle, paragraph) << text;
}

const Style body{QuivenFont::Face::regular, 14};
const Style strong{QuivenFont::Face::bold, 14};
const ParagraphStyle left{.alignment = TextAlignment::left};
const ParagraphStyle centred{.alignment = TextAlignment::center};
// The first line starts at 16 and the following ones at 26, so the bullet hangs 10 to the left of
// wrapped text.
const ParagraphStyle listItem{.firstLineHeadIndent = 16, .headIndent = 26};

}  // namespace

TEST_F(Markdown, HeadingThenParagraph)
{
    // Emphasis inside a heading is kept and does not split it: "Release " and "notes" come back as
    // one run. With the paragraph and a separator after each block that makes four runs.
    const auto s = import("# Release *notes*\n\nThe new version.");
    EXPECT_EQ(s.string(), "Release notes\n\nThe new version.\n\n");
    ASSERT_EQ(s.runs().size(), 4u);
    expectRun(s.runs()[0], "Release notes", Style{QuivenFont::Face::bold, 24}, centred);
    expectRun(s.runs()[1], "\n\n", std::nullopt);
    expectRun(s.runs()[2], "The new version.", body, left);
    expectRun(s.runs()[3], "\n\n", std::nullopt);
}

TEST_F(Markdown, HeadingSizesByLevel)
{
    // The size is 26 less twice the level: level 1 gives 24, level 6 gives 14. The last case is a
    // heading underlined with "=", which counts as level 1.
    const std::pair<const char*, double> cases[] = {{"# h", 24}, {"## h", 22}, {"### h", 20}, {"#### h", 18},
                                                    {"##### h", 16}, {"###### h", 14}, {"h\n=", 24}};
    for (const auto& [text, size] : cases) {
        const auto s = import(text);
        ASSERT_FALSE(s.runs().empty()) << text;
        expectRun(s.runs()[0], "h", Style{QuivenFont::Face::bold, size}, centred);
    }
}

TEST_F(Markdown, StrongWordsAreBoldAndLinksKeepTheirDestination)
{
    // Emphasis nested in strong text joins the strong run, while the link gets a run of its own
    // although its style equals its neighbours'. Five runs of text and the closing separator make
    // six.
    const auto s = import("Keep **your *data*** safe, see [the guide](https://example.org/guide).");
    ASSERT_EQ(s.runs().size(), 6u);
    expectRun(s.runs()[0], "Keep ", body, left);
    expectRun(s.runs()[1], "your data", strong, left);
    expectRun(s.runs()[2], " safe, see ", body, left);
    expectRun(s.runs()[3], "the guide", body, left);
    EXPECT_EQ(s.runs()[3].attributes.link, "https://example.org/guide");
    EXPECT_FALSE(s.runs()[2].attributes.link);
    expectRun(s.runs()[4], ".", body, left);
}

TEST_F(Markdown, KindsThatAreLeftOut)
{
    // A dropped inline leaves the blanks on both sides of it, so "a *b* c" keeps two. A dropped
    // block still leaves its separator; only an empty input gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"a *b* c", "a  c\n\n"},
        {"a `code` c", "a  c\n\n"},
        {"a  \nb", "ab\n\n"},           // hard break gone
        {"a\nb", "a b\n\n"},            // soft break one blank
        {"1. one\n2. two", "\n\n"},
        {"> quoted", "\n\n"},
        {"    code block", "\n\n"},
        {"---", "\n\n"},
        {"<div>html</div>", "\n\n"},
        {"a ![alt](x.png) b", "a  b\n\n"},
        {"~~gone~~ kept", " kept\n\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |", "\n\n"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(import(text).string(), QString::fromUtf8(expected)) << text;
}

TEST_F(Markdown, BulletList)
{
    // The list indents sit on the bullet's run alone; the item's text has the plain left style.
    const auto s = import("- first item\n- second");
    EXPECT_EQ(s.string(), "\u2022 first item\n\n\u2022 second\n\n");
    ASSERT_EQ(s.runs().size(), 6u);
    expectRun(s.runs()[0], "\u2022 ", body, listItem);
    expectRun(s.runs()[1], "first item", body, left);
    expectRun(s.runs()[2], "\n\n", std::nullopt);
    expectRun(s.runs()[3], "\u2022 ", body, listItem);
    expectRun(s.runs()[4], "second", body, left);
}

TEST_F(Markdown, TextDocumentCarriesFontsAlignmentIndentsAndLinks)
{
    const auto document = import("# Title\n\n- see [here](https://example.org/x)").toTextDocument();
    QTextBlock title = document->firstBlock();
    EXPECT_EQ(title.text(), "Title");
    EXPECT_EQ(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(title.begin().fragment().charFormat().font().pointSizeF(), 24);
    EXPECT_TRUE(title.begin().fragment().charFormat().font().bold() ||
                title.begin().fragment().charFormat().font().family().contains("Clear Sans"));
    // The system text colour is the showing widget's: the text sets none.
    EXPECT_FALSE(title.begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));

    // Two newlines end a block and leave an empty one behind, so the item is the second block
    // after the title.
    QTextBlock item = title.next().next();
    EXPECT_EQ(item.text(), "\u2022 see here");
    // The margin is the list's head indent, and the text indent is the first line's distance from
    // it: 16 - 26 = -10.
    EXPECT_EQ(item.blockFormat().leftMargin(), 26);
    EXPECT_EQ(item.blockFormat().textIndent(), -10);
    bool linked = false;
    for (auto it = item.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text() == "here") {
            linked = it.fragment().charFormat().isAnchor() &&
                     it.fragment().charFormat().anchorHref() == "https://example.org/x";
        }
    }
    EXPECT_TRUE(linked);
    EXPECT_TRUE(import("").toTextDocument()->isEmpty());
}
