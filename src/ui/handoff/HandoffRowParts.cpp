/*
 * Makes the shared labels and buttons of the rows, all in one callout size, and fills text
 * patterns through L10n. The factories return plain pointers: without a parent, the widget belongs
 * to the caller until a layout or parent takes it.
 */
#include "ui/handoff/HandoffRowParts.h"

#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "foundation/L10n.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace quiven::handoff_ui {

namespace {

constexpr double kCalloutSize = 12;
constexpr int kXmarkSize = 16;
constexpr int kTitleMargin = 12;

// Caps the style's width at the title plus 12 points a side: a 30-point title under an 80-point
// hint gets 54, while a 70-point title keeps 80. The minimum is the same, so a layout does not
// squeeze the title.
class AnswerButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override
    {
        const QSize hint = QPushButton::sizeHint();
        return QSize(std::min(hint.width(), fontMetrics().horizontalAdvance(text()) + 2 * kTitleMargin), hint.height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

QString format(std::string_view pattern, std::initializer_list<L10n::Argument> arguments)
{
    return QString::fromStdString(L10n::format(pattern, arguments));
}

QFont calloutFont(bool bold)
{
    return kit::font(bold ? QuivenFont::bold(kCalloutSize) : QuivenFont::regular(kCalloutSize));
}

QColor secondaryTextColor() { return QColor(255, 255, 255, 140); }

QLabel* wrappingLabel(bool bold, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(calloutFont(bold));
    label->setWordWrap(true);
    // Host names and error messages appear literally, even if they contain markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // Takes the spare width, and treats the hinted height as a minimum so that wrapped lines are
    // not squashed.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return label;
}

QPushButton* answerButton(const QString& title, QWidget* parent)
{
    auto* button = new AnswerButton(title, parent);
    button->setFont(calloutFont());
    // Inside a dialog, Return must not press an answer merely because its button is auto-default.
    button->setAutoDefault(false);
    return button;
}

QToolButton* xmarkButton(std::function<void()> action, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    // Without the symbol the button has no picture but keeps its size and still works.
    if (auto symbol = kit::Image::systemSymbol(QStringLiteral("xmark.circle.fill")))
        button->setIcon(symbol->icon(QColor(255, 255, 255, 150)));
    button->setIconSize(QSize(kXmarkSize, kXmarkSize));
    button->setFixedSize(kXmarkSize + 4, kXmarkSize + 4);
    // The connection owns the action and ends with the button.
    QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

}  // namespace quiven::handoff_ui
