/*
 * Wraps text that looks like markup as escaped rich text and reverses that on reading; other text
 * passes through unchanged.
 */
#include "ui/kit/PlainText.h"

#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextDocument>

namespace quiven::kit {

namespace {
const QLatin1String kOpen("<qt>");
const QLatin1String kClose("</qt>");
}  // namespace

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Without the wrapping tags Qt would take the escaped text as plain and show its entities.
    return kOpen + text.toHtmlEscaped() + kClose;
}

QString textOfToolTip(const QString& toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    return QTextDocumentFragment::fromHtml(toolTip).toPlainText();
}

}  // namespace quiven::kit
