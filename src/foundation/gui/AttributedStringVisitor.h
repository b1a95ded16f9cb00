// The walk over a parsed Markdown tree that builds styled text. Only documents, headings,
// paragraphs, text, strong text, links, soft breaks, bullet lists and their items produce
// anything; every other kind of node (quotes, code, rules, HTML, ordered lists, inline code,
// emphasis, images, hard breaks, strikethrough, tables) gives empty text, so its words do not
// appear.
#pragma once

#include "foundation/gui/AttributedString.h"

struct cmark_node;

namespace quiven {

class AttributedStringVisitor {
public:
    // Dispatches to the operation of the node's kind.
    AttributedString visit(cmark_node* node) const;

    AttributedString defaultVisit(cmark_node* node) const;
    AttributedString visitDocument(cmark_node* node) const;
    AttributedString visitHeading(cmark_node* node) const;
    AttributedString visitParagraph(cmark_node* node) const;
    AttributedString visitText(cmark_node* node) const;
    AttributedString visitStrong(cmark_node* node) const;
    AttributedString visitLink(cmark_node* node) const;
    AttributedString visitSoftBreak(cmark_node* node) const;
    AttributedString visitUnorderedList(cmark_node* node) const;
    AttributedString visitListItem(cmark_node* node) const;

private:
    AttributedString visitChildren(cmark_node* node) const;
};

}  // namespace quiven
