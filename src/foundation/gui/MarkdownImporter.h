// Markdown text to styled text, for the views that show formatted help or release notes.
#pragma once

#include "foundation/gui/AttributedString.h"

#include <QtCore/QString>

namespace quiven {

struct MarkdownImporter {
    // Parses the text (CommonMark with the table, strikethrough and autolink extensions, no
    // options) and returns the styled text of AttributedStringVisitor.
    AttributedString attributedString(const QString& from) const;
};

}  // namespace quiven
