/*
 * Wraps a frameless line edit in a drawn outline and ties its text and keyboard focus to values
 * kept outside it. Focus events caught by the event filter go out through focusTaken() and
 * focusGiven(), while followFocus() moves the keyboard focus when the bound value changes. The
 * text is tied in both directions by bindFieldText(). Either tie acts on the entry only where it
 * differs from the value, so a change does not circle back.
 */
#include "ui/onboarding/LabeledField.h"

#include "foundation/L10n.h"
#include "ui/kit/PlatformColor.h"

#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

QString LabeledFieldTitle::shown() const
{
    if (kind == Kind::string)
        return text;
    const std::string key = text.toStdString();
    return QString::fromStdString(L10n::text(key, key, ""));
}

namespace {

// A secure field given no type arrives here as `password` and gets the sensitive and hidden hints;
// a plain field of type `newPassword` gets the sensitive hint but not the hidden one.
Qt::InputMethodHints hintsFor(bool secure, std::optional<TextContentType> type)
{
    // Nothing is corrected or predicted in these fields.
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (secure)
        hints |= Qt::ImhSensitiveData | Qt::ImhHiddenText;
    if (type == TextContentType::emailAddress)
        hints |= Qt::ImhEmailCharactersOnly;
    if (type == TextContentType::password || type == TextContentType::newPassword)
        hints |= Qt::ImhSensitiveData;
    return hints;
}

}  // namespace

LabeledFieldBase::LabeledFieldBase(const LabeledFieldTitle& title, bool isSecure,
                                   std::optional<TextContentType> contentType, QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      secure_(isSecure),
      contentType_(contentType ? contentType : isSecure ? std::optional(TextContentType::password) : std::nullopt)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    // The plain field: no frame, background or focus ring of its own; the outline is the frame.
    edit_->setFrame(false);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    edit_->setPlaceholderText(title.shown());
    edit_->setEchoMode(isSecure ? QLineEdit::Password : QLineEdit::Normal);
    edit_->setInputMethodHints(hintsFor(isSecure, contentType_));
    // Focus events go to the entry, not to this widget, so they have to be watched there.
    edit_->installEventFilter(this);
    // The height stays at the layout's hint: an entry 20 high gives 20 + 2 × 8 = 36.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(edit_);
}

QString LabeledFieldBase::placeholder() const { return edit_->placeholderText(); }

QColor LabeledFieldBase::outlineColor()
{
    QColor c = kit::secondaryLabelColor();
    c.setAlphaF(c.alphaF() * 0.5f);
    return c;
}

void LabeledFieldBase::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // A pen 1 wide is centred on its path. Inset by half, the path of a field 200 wide runs from
    // 0.5 to 199.5 and the stroke fills 0 to 200; without the inset its outer half would be cut
    // off.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    p.strokePath(outline, QPen(outlineColor(), 1.0));
}

bool LabeledFieldBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn)
            focusTaken();
        else if (event->type() == QEvent::FocusOut)
            // On the next turn: a field of the step that takes the focus over has written its
            // own identifier by then, and the step's focus stays with it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The focus may have come back before this turn, and then nothing was lost. Qt
                    // drops the queued call if the field is destroyed first.
                    if (!edit_->hasFocus())
                        focusGiven();
                },
                Qt::QueuedConnection);
    }
    // The event is passed on, so the entry still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

// Also runs for changes this field caused itself; the comparison with the real focus makes those
// do nothing.
void LabeledFieldBase::followFocus(bool focused)
{
    if (focused && !edit_->hasFocus())
        edit_->setFocus(Qt::OtherFocusReason);
    else if (!focused && edit_->hasFocus())
        edit_->clearFocus();
}

// `text` is held by reference and must outlive the entry's edits. The caller has to unobserve the
// id left in `observer` before the entry goes, since the observer keeps a bare pointer to it.
void bindFieldText(QLineEdit* edit, BoundState<QString>& text, int& observer)
{
    edit->setText(text.value());
    // textEdited reports the user's edits and not setText(), so a value written by the observer is
    // not sent back.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&text](const QString& typed) { text.set(typed); });
    // While the user types, the value already equals the entry's text. Setting it again would move
    // the cursor to the end, so an X typed into the middle of "abcd" would throw the cursor behind
    // the d.
    observer = text.observe([edit](const QString& value) {
        if (edit->text() != value)
            edit->setText(value);
    });
}

}  // namespace quiven
