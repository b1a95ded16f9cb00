/*
 * Builds the pane, and the button if there is a title for one, when the view loads, then has the
 * subclass fill the pane through refresh(). Until then there is no pane, and the headline and
 * detail read as empty.
 */
#include "ui/kit/SummaryViewController.h"

#include "ui/kit/Sheets.h"
#include "ui/kit/SummaryPane.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

SummaryViewController::SummaryViewController(std::optional<QString> buttonTitle, QWidget* parent)
    : ViewController(parent), buttonTitle_(std::move(buttonTitle))
{
}

void SummaryViewController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, buttonTitle_ ? 16 : 0);
    pane_ = new SummaryPane(this);
    layout->addWidget(pane_, 1);
    if (buttonTitle_) {
        auto* buttons = new QDialogButtonBox(this);
        buttons->setContentsMargins(24, 0, 24, 0);
        QPushButton* button = buttons->addButton(*buttonTitle_, QDialogButtonBox::AcceptRole);
        button->setDefault(true);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            // Outside a dialog the click does nothing; endSheet likewise ignores a dialog that was
            // not begun as a sheet.
            if (auto* dialog = qobject_cast<QDialog*>(window()))
                kit::endSheet(dialog, 1);
        });
        layout->addWidget(buttons);
    }
    // Comes last, since refresh() needs the pane made above.
    refresh();
}

void SummaryViewController::viewWillAppear() { refresh(); }

QString SummaryViewController::headline() const { return pane_ ? pane_->headline() : QString(); }
QString SummaryViewController::detail() const { return pane_ ? pane_->detail() : QString(); }

}  // namespace quiven
