/*
 * Builds styled text by recursive descent: visit picks a method by node type, and containers call
 * visit again for their children and join the runs that come back. Styles go on from the inside
 * out, so a link or paragraph sets its attribute over runs its children have already made.
 * Headings and strong text flatten their content to plain words instead, so a link inside them
 * keeps its words but loses its destination. No state is kept between calls.
 */
#include "foundation/gui/AttributedStringVisitor.h"

#include <cmark-gfm.h>

namespace quiven {
namespace {

constexpr double kBodySize = 14;

TextAttributes styled(QuivenFont font)
{
    TextAttributes a;
    a.font = font;
    a.systemTextColor = true;
    return a;
}

QString literal(cmark_node* node)
{
    const char* text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

// The words of a node with its inline formatting flattened.
QString plainText(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE: return literal(node);
    case CMARK_NODE_SOFTBREAK: return QStringLiteral(" ");
    case CMARK_NODE_LINEBREAK: return QStringLiteral("\n");
    default: break;
    }
    // Other kinds of node give the words of their children, so a heading "a *b* c" reads "a b c",
    // whereas visit drops the emphasised "b" from a paragraph.
    QString out;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        out += plainText(child);
    return out;
}

double headingSize(int level)
{
    constexpr double sizes[] = {24, 22, 20, 18, 16};
    // Level 3 takes sizes[2], 20 points; level 6 is past the table and gets the body size, as
    // would 0, so the index stays in range.
    return level >= 1 && level <= 5 ? sizes[level - 1] : kBodySize;
}

}  // namespace

AttributedString AttributedStringVisitor::visit(cmark_node* node) const
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT: return visitDocument(node);
    case CMARK_NODE_HEADING: return visitHeading(node);
    case CMARK_NODE_PARAGRAPH: return visitParagraph(node);
    case CMARK_NODE_TEXT: return visitText(node);
    case CMARK_NODE_STRONG: return visitStrong(node);
    case CMARK_NODE_LINK: return visitLink(node);
    case CMARK_NODE_SOFTBREAK: return visitSoftBreak(node);
    case CMARK_NODE_LIST:
        return cmark_node_get_list_type(node) == CMARK_BULLET_LIST ? visitUnorderedList(node) : defaultVisit(node);
    case CMARK_NODE_ITEM: return visitListItem(node);
    default: return defaultVisit(node);
    }
}

AttributedString AttributedStringVisitor::defaultVisit(cmark_node*) const
{
    return {};
}

AttributedString AttributedStringVisitor::visitDocument(cmark_node* node) const
{
    AttributedString out;
    for (cmark_node* block = cmark_node_first_child(node); block; block = cmark_node_next(block)) {
        out.append(visit(block));
        // Added after every block, the last one and those that gave no text included, so a skipped
        // table still leaves its blank lines.
        out.append(AttributedString(QStringLiteral("\n\n")));
    }
    return out;
}

AttributedString AttributedStringVisitor::visitHeading(cmark_node* node) const
{
    AttributedString out(plainText(node), styled(QuivenFont::bold(headingSize(cmark_node_get_heading_level(node)))));
    out.setParagraphStyle({.alignment = TextAlignment::center});
    return out;
}

AttributedString AttributedStringVisitor::visitParagraph(cmark_node* node) const
{
    AttributedString out = visitChildren(node);
    // Replaces the whole style of the runs, indents included; inside a list item this covers the
    // words but not the bullet, which is put in front afterwards.
    out.setParagraphStyle({.alignment = TextAlignment::left});
    return out;
}

AttributedString AttributedStringVisitor::visitText(cmark_node* node) const
{
    return AttributedString(literal(node), styled(QuivenFont::regular(kBodySize)));
}

AttributedString AttributedStringVisitor::visitStrong(cmark_node* node) const
{
    return AttributedString(plainText(node), styled(QuivenFont::bold(kBodySize)));
}

AttributedString AttributedStringVisitor::visitLink(cmark_node* node) const
{
    AttributedString out = visitChildren(node);
    const char* destination = cmark_node_get_url(node);
    // With an empty destination the words stay as ordinary text.
    if (destination && *destination)
        out.setLink(QString::fromUtf8(destination));
    return out;
}

AttributedString AttributedStringVisitor::visitSoftBreak(cmark_node*) const
{
    return AttributedString(QStringLiteral(" "));
}

AttributedString AttributedStringVisitor::visitUnorderedList(cmark_node* node) const
{
    AttributedString out;
    for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
        // Separates items only from each other, since visitDocument adds the break after the whole
        // list.
        if (item != cmark_node_first_child(node))
            out.append(AttributedString(QStringLiteral("\n\n")));
        out.append(visit(item));
    }
    return out;
}

AttributedString AttributedStringVisitor::visitListItem(cmark_node* node) const
{
    TextAttributes bullet = styled(QuivenFont::regular(kBodySize));
    // The bullet run comes first in its line, and toTextDocument styles a block by its first run,
    // so these indents hold for the item's first line of text even though its paragraph sets none.
    // They become a left margin of 26 and a text indent of 16 - 26 = -10.
    bullet.paragraphStyle = ParagraphStyle{.firstLineHeadIndent = 16, .headIndent = 26};
    AttributedString out(QStringLiteral("\u2022 "), bullet);
    out.append(visitChildren(node));
    return out;
}

AttributedString AttributedStringVisitor::visitChildren(cmark_node* node) const
{
    AttributedString out;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        out.append(visit(child));
    return out;
}

}  // namespace quiven
