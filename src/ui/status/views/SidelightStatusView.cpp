/*
 * Ties one switch to a shared model in both directions: a click goes to the model, and the model's
 * change callback sets the switch. Showing the panel asks the model to load its state.
 */
#include "ui/status/views/SidelightStatusView.h"

#include "foundation/L10n.h"
#include "ui/status/SettingPanelModels.h"
#include "ui/status/views/PanelLook.h"
#include "ui/status/views/SettingSwitch.h"
#include "ui/status/views/PlainLabel.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace quiven {

SidelightStatusView::SidelightStatusView(std::shared_ptr<SidelightStatusModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), switch_(new SettingSwitch)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 0, 0, 0);
    outer->addWidget(switchRow("Sidelight", switch_, &header_, this));
    auto* second = new QWidget(this);
    auto* row = new QHBoxLayout(second);
    row->setContentsMargins(4, 0, 0, 0);
    description_ = panel::descriptionLabel(second);
    description_->setText(QString::fromStdString(L10n::text("Illuminate label when device connected", "Illuminate label when device connected", "")));
    row->addWidget(description_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    outer->addWidget(second);
    outer->addStretch(1);

    // The signal carries the state after the click, so the state before it is the opposite.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { model_->sidelightToggleChanged(!on, on); });
    // setChecked() emits no clicked signal, so an update from the model is not sent back to it.
    model_->onChange = [this] { switch_->setChecked(model_->isSidelightOn()); };
    switch_->setChecked(model_->isSidelightOn());
}

// The model is shared and may outlive the view, which its callback captures.
SidelightStatusView::~SidelightStatusView() { model_->onChange = {}; }

void SidelightStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->loadSidelightState();
}

}  // namespace quiven
