#include "foundation/gui/MarkdownImporter.h"

#include "foundation/gui/AttributedStringVisitor.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <memory>

namespace quiven {
namespace {

struct FreeParser {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct FreeNode {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

}  // namespace

AttributedString MarkdownImporter::attributedString(const QString& from) const
{
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, FreeParser> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    // With these attached, tables and struck-through text are nodes of their own (which the
    // walk leaves out) instead of literal pipes and tildes.
    for (const char* name : {"table", "strikethrough", "autolink"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray text = from.toUtf8();
    cmark_parser_feed(parser.get(), text.constData(), static_cast<size_t>(text.size()));
    std::unique_ptr<cmark_node, FreeNode> document(cmark_parser_finish(parser.get()));
    return AttributedStringVisitor().visit(document.get());
}

}  // namespace quiven
