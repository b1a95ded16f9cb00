/*
 * Builds the small widgets the account pages are assembled from and sets how they behave when the
 * window is narrow or short. A page fills a column through the layout already installed on it,
 * then hands the column to centred() for placement. Widgets belong to the parent passed in, while
 * gaps and the centring row have no owner until a layout takes them. Error texts take a separate
 * path: they go to the error row, and only a changed text reaches the manager.
 */
#include "ui/onboarding/AccountPageParts.h"

#include "onboarding/OnboardingManager.h"
#include "onboarding/pages/AccountPageTexts.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/onboarding/OnboardingTitleText.h"

#include <QtCore/QEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

#include <algorithm>

namespace quiven {

QFont accountButtonFont() { return kit::font(kit::TextStyle::headline); }

namespace account_page {

QLabel* makeCloudLogo(QWidget* parent)
{
    auto* logo = new QLabel(parent);
    logo->setObjectName("cloudLogo");
    logo->setFixedSize(88, 88);
    logo->setStyleSheet("background: transparent;");
    if (auto image = kit::Image::named(QStringLiteral("cloud_logo"))) {
        // Rendered in device pixels: at a ratio of 2 the picture is 176 by 176 pixels, and setting
        // the ratio on the pixmap brings it back to 88 points. Without that it would be drawn at
        // double size and cut off. If the image is not found, the empty label still takes up its
        // 88 points.
        const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
        QPixmap pixmap = QPixmap::fromImage(image->render(QSize(88, 88) * ratio, Qt::white));
        pixmap.setDevicePixelRatio(ratio);
        logo->setPixmap(pixmap);
    }
    return logo;
}

OnboardingTitleText* makeRegistrationTitle(const QString& portalLink, QWidget* parent)
{
    auto* title = new OnboardingTitleText(QString::fromStdString(AccountPageTexts::registrationTitle()), portalLink,
                                          QString::fromLatin1(AccountPageTexts::portalLinkText), parent);
    title->setObjectName("registrationTitle");
    QSizePolicy policy = title->sizePolicy();
    policy.setHeightForWidth(true);
    title->setSizePolicy(policy);
    keepLines(title);
    return title;
}

namespace {

// Sets the text's least height to what its lines take at its width, each time the width changes.
class LineKeeper : public QObject {
public:
    explicit LineKeeper(OnboardingTitleText* text) : QObject(text), text_(text) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Raising the least height can itself cause a resize, so only a changed width counts;
        // otherwise the filter could keep triggering itself. The starting width of -1 lets the
        // first resize through.
        if (watched == text_ && event->type() == QEvent::Resize && text_->width() != width_) {
            width_ = text_->width();
            text_->setMinimumHeight(std::max(1, text_->heightForWidth(width_)));
        }
        // False passes the event on, so the text still handles its own resize.
        return false;
    }

private:
    // Also the filter's parent, so the filter is deleted with the text and the bare pointer needs
    // no check.
    OnboardingTitleText* text_;
    int width_ = -1;
};

}  // namespace

void keepLines(OnboardingTitleText* text)
{
    // Until it has a width of its own its least height is one line: measured at a narrow width it
    // would hold the page up.
    text->setMinimumHeight(1);
    // makeRegistrationTitle() has already done this for its title; each further call would add one
    // more filter.
    text->installEventFilter(new LineKeeper(text));
}

QSpacerItem* makeGap(int height)
{
    // Preferred lets the layout shrink the item down to 0, which makes the height a wish; Fixed or
    // Minimum would insist on it.
    return new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Preferred);
}

QPushButton* makeLinkButton(const QString& text, const char* objectName, QWidget* parent)
{
    auto* link = new QPushButton(text, parent);
    link->setObjectName(QString::fromLatin1(objectName));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    // A click on the link leaves the keyboard focus in the field being edited, and Tab skips the
    // link.
    link->setFocusPolicy(Qt::NoFocus);
    const QColor blue = kit::systemBlueColor();
    // The disabled colour is the same blue at 40 percent opacity. It needs the HexArgb form, whose
    // leading pair carries the alpha (here 66); the plain name() would drop it.
    QColor faded = blue;
    faded.setAlphaF(0.4f);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0; }"
                                       "QPushButton:disabled { color: %2; }")
                            .arg(blue.name(), faded.name(QColor::HexArgb)));
    link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return link;
}

QLabel* makeText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Left to itself QLabel guesses the format, and a text containing tags could be shown as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet("color: white; background: transparent;");
    return label;
}

QWidget* makeLinkRow(QLabel* text, QPushButton* link, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addStretch(1);
    // The row takes both widgets over, whatever parent they were made with, and deletes them with
    // itself.
    text->setParent(row);
    link->setParent(row);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addWidget(link, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

QWidget* makeColumn(int spacing, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setMaximumWidth(320);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return column;
}

QHBoxLayout* centred(QWidget* column)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The stretches have factor 0 and the column 1, so the column grows first, up to its maximum
    // of 320, and the stretches share what is left. A 400 point row gives 40, 320, 40; a 300 point
    // row goes entirely to the column.
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    return row;
}

void showMessage(OnboardingErrorRow* row, const std::optional<std::string>& message,
                 const std::weak_ptr<OnboardingManager>& manager)
{
    std::optional<QString> shown;
    if (message)
        shown = QString::fromStdString(*message);
    // Showing the same text again, or clearing a row that is already clear, stops here and leaves
    // the window alone.
    if (shown == row->message())
        return;
    // The row changes first, so that the refresh works with the new text. If the manager is gone,
    // the row is still updated.
    row->setMessage(std::move(shown));
    if (auto owner = manager.lock())
        owner->refreshPresentation();
}

}  // namespace account_page

}  // namespace quiven
