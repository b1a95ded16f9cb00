/*
 * Builds a vertically centred title and subtitle for a device without a label, and turns one
 * phrase of the subtitle into a link. The constructor fetches the localized texts and passes the
 * subtitle through attributedSubtitle(), which returns HTML with every text part escaped. A click
 * on the link comes back through the label's signal and goes to the workspace, not to Qt's own
 * link opener. When the phrase or the address is unusable, the subtitle stays as plain coloured
 * text.
 */
#include "ui/label/UnsupportedEPDEditorContentView.h"

#include "foundation/L10n.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLink.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/label/EditorStyle.h"

#include <QtCore/QUrl>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {


QString cssColor(const QColor& c)
{
    // Alpha is written as a fraction with two decimals: black with an alpha of 0.6 becomes
    // "rgba(0,0,0,0.60)".
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
}

}  // namespace

UnsupportedEPDEditorContentView::UnsupportedEPDEditorContentView(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), subtitle_(new QLabel(this))
{
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(16);
    // This stretch and the equal one at the end share the spare height and so keep both lines in
    // the middle.
    stack->addStretch(1);
    title_->setObjectName("title");
    title_->setTextFormat(Qt::PlainText);
    title_->setText(QString::fromStdString(L10n::text("EPD_EDITOR_DORVEX_EMPTY_CONTENT_VIEW_TITLE", "Digital Label not present on this device.", "")));
    // The title style: 22 points, bold.
    title_->setFont(kit::font(QuivenFont::bold(22)));
    title_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title_, 0, Qt::AlignHCenter);

    subtitle_->setObjectName("subtitle");
    subtitle_->setTextFormat(Qt::RichText);
    subtitle_->setFont(kit::font(QuivenFont::regular(13)));
    subtitle_->setText(attributedSubtitle(
        QString::fromStdString(L10n::text("EPD_EDITOR_DORVEX_EMPTY_CONTENT_VIEW_SUBTITLE", "Add a quiven NFC Sticker for tracking.", "")),
        QString::fromStdString(L10n::text("EPD_EDITOR_DORVEX_EMPTY_CONTENT_VIEW_SUBTITLE_LINK_TEXT", "NFC Sticker", "")), stickerAddress()));
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With true, QLabel would open the link itself and linkActivated would not be emitted, so the
    // handler below would never run.
    subtitle_->setOpenExternalLinks(false);
    connect(subtitle_, &QLabel::linkActivated, this,
            [](const QString& link) { platform::workspace::Workspace::shared().open(link.toStdString()); });
    stack->addWidget(subtitle_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
}

QString UnsupportedEPDEditorContentView::stickerAddress()
{
    return QString::fromStdString(shortLinkAddress("/app/provisioning/sticker"));
}

QString UnsupportedEPDEditorContentView::attributedSubtitle(const QString& subtitle, const QString& linkText,
                                                            const QString& address)
{
    const QString secondary = cssColor(kit::secondaryLabelColor());
    const QString plain = QStringLiteral("<span style=\"color:%1\">%2</span>");
    const QUrl url(address, QUrl::StrictMode);
    // An empty link text would be found at 0 and give a link with nothing to click, so it counts
    // as not found.
    const qsizetype at = linkText.isEmpty() ? -1 : subtitle.indexOf(linkText, 0, Qt::CaseSensitive);
    if (!url.isValid() || at < 0)
        return plain.arg(secondary, subtitle.toHtmlEscaped());
    // With the default English texts the phrase starts at 13 and is 11 long: before is "Add a
    // quiven ", after begins at 24 with " for tracking.".
    const QString before = subtitle.left(at), after = subtitle.mid(at + linkText.size());
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                             .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), kit::systemBlueColor().name(),
                                  linkText.toHtmlEscaped());
    // One arg() call with all four strings fills the places in a single pass; in chained calls a
    // "%1" inside a translated text would be taken for a place.
    return QStringLiteral("<span style=\"color:%1\">%2%3%4</span>")
        .arg(secondary, before.toHtmlEscaped(), link, after.toHtmlEscaped());
}

}  // namespace quiven
