/*
 * Builds the attributed text in up to three runs: plain, styled, plain. An entry with notes has
 * its marker characters and outer blanks removed and its first line styled as the heading; without
 * notes, the generic sentence is used and the link words inside it are styled. Both paths end in
 * styled(), which needs a range that lies within the text.
 */
#include "update/ReleaseNotes.h"

#include "foundation/L10n.h"
#include "security/links/HelpLinkConstants.h"

namespace quiven {

namespace {

AttributedString run(const QString& text, TextAttributes attributes = {})
{
    attributes.systemTextColor = true;
    return AttributedString(text, std::move(attributes));
}

// The text with the range [start, start + length) given the attributes; every run in the
// system's text colour.
AttributedString styled(const QString& text, qsizetype start, qsizetype length, const TextAttributes& attributes)
{
    AttributedString out;
    if (start > 0)
        out.append(run(text.left(start)));
    if (length > 0)
        out.append(run(text.mid(start, length), attributes));
    if (start + length < text.size())
        out.append(run(text.mid(start + length)));
    return out;
}

}  // namespace

AttributedString releaseNotesText(const std::optional<FirmwareAPIMetadata>& entry)
{
    const QString note = QString::fromStdString(
        L10n::text("UPDATE_GENERIC_RELEASE_NOTE",
                   "Release notes for this update can be found in your quiven Cloud account.", ""));
    const QString linkText = QString::fromStdString(L10n::text("UPDATE_GENERIC_RELEASE_LINK", "quiven Cloud account", ""));

    if (entry && entry->extra.releaseNotes) {
        QString text = QString::fromStdString(*entry->extra.releaseNotes);
        // One '#' at most goes from each end. "# Version 2\nFixes #" becomes "Version 2\nFixes"
        // after the trim below, and its first 9 characters are the heading.
        if (text.startsWith('#'))
            text.remove(0, 1);
        if (text.endsWith('#'))
            text.chop(1);
        qsizetype first = 0, last = text.size();
        while (first < last && (text[first] == ' ' || text[first] == '\t'))
            ++first;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
            --last;
        text = text.mid(first, last - first);
        const qsizetype lineEnd = text.indexOf('\n');
        const QString heading = lineEnd < 0 ? text : text.left(lineEnd);
        const qsizetype at = text.indexOf(heading);
        TextAttributes bold;
        bold.font = QuivenFont::bold(14);
        bold.paragraphStyle = ParagraphStyle{TextAlignment::center};
        // Notes of just "#" end here with an empty text, not with the generic note.
        if (text.isEmpty())
            return AttributedString();
        return styled(text, at < 0 ? 0 : at, at < 0 ? 0 : heading.size(), bold);
    }

    // Searched for in the translated sentence, since its place varies by language: in English it
    // starts at 51 and is 20 long. A translation without these exact words shows the note with no
    // link.
    const qsizetype at = note.indexOf(linkText);
    TextAttributes link;
    link.link = QString::fromStdString(CLOUD_DOWNLOAD_URL_STRING());
    return styled(note, at < 0 ? 0 : at, at < 0 ? 0 : linkText.size(), link);
}

}  // namespace quiven
