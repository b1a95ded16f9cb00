#include "ui/kit/AlertDialog.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/QuivenColor.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace quiven::kit {

namespace {

// A failure (critical) carries the warning sign, as the platform the alerts come from draws it;
// only offers and results keep the information sign.
QStyle::StandardPixmap iconOf(AlertStyle style)
{
    switch (style) {
    case AlertStyle::warning:
    case AlertStyle::critical: return QStyle::SP_MessageBoxWarning;
    case AlertStyle::informational: break;
    }
    return QStyle::SP_MessageBoxInformation;
}

}  // namespace

AlertDialog::AlertDialog(const Alert& alert, QWidget* parent) : QDialog(parent), accessory_(alert.accessoryView)
{
    setWindowTitle(QString::fromStdString(alert.windowTitle));
    setWindowModality(Qt::ApplicationModal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 16);
    row->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(style()->standardIcon(iconOf(alert.style), nullptr, this).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    row->addLayout(column, 1);
    auto* message = new QLabel(QString::fromStdString(alert.messageText), this);
    message->setFont(kit::font(QuivenFont::bold(13)));
    message->setWordWrap(true);
    message->setObjectName(QStringLiteral("message"));
    column->addWidget(message);
    if (!alert.informativeText.empty()) {
        auto* information = new QLabel(QString::fromStdString(alert.informativeText), this);
        information->setFont(kit::font(QuivenFont::regular(11)));
        information->setWordWrap(true);
        information->setObjectName(QStringLiteral("information"));
        column->addWidget(information);
    }
    if (accessory_)
        column->addWidget(accessory_.get());

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    column->addSpacing(8);
    column->addLayout(buttonRow);
    std::vector<Alert::Button> shown = alert.buttons;
    if (shown.empty())
        shown.push_back(Alert::Button{"OK", false});
    for (size_t i = 0; i < shown.size(); ++i) {
        auto* button = new QPushButton(QString::fromStdString(shown[i].title), this);
        button->setFont(kit::font(QuivenFont::regular(12)));
        if (shown[i].hasDestructiveAction) {
            QPalette p = button->palette();
            p.setColor(QPalette::ButtonText, QuivenColor(QuivenColor::Case::Amaranth).qColor());
            button->setPalette(p);
        }
        const int response = int(kAlertFirstButtonReturn + long(i));
        connect(button, &QPushButton::clicked, this, [this, response] { done(response); });
        buttons_.push_back(button);
        // The first button sits rightmost, the later ones to its left.
        buttonRow->insertWidget(1, button);
    }
    buttons_.front()->setDefault(true);
    // The texts wrap at the width the message asks for, and the dialog takes the height the
    // wrapped texts need: a long message is never cut off.
    message->setMinimumWidth(340);
    row->setSizeConstraint(QLayout::SetFixedSize);
}

AlertDialog::~AlertDialog()
{
    // The accessory belongs to the alert's holder, not to this dialog.
    if (accessory_) {
        accessory_->hide();
        accessory_->setParent(nullptr);
    }
}

}  // namespace quiven::kit
