/*
 * Builds a two-row panel and keeps it in step with a shared view model. The constructor creates
 * the widgets, points the model's onChange at sync() and calls sync() once, so later notices
 * repaint both rows from the model's current values. User input runs the other way: the switch
 * reports to the model, and the fault button hands the model's faults to the callback. sync()
 * remembers what it showed last and animates only the differences.
 */
#include "ui/status/views/TrackingStatusView.h"

#include "foundation/L10n.h"
#include "ui/kit/Animator.h"
#include "ui/kit/Image.h"
#include "ui/kit/QuivenColor.h"
#include "ui/status/SettingPanelModels.h"
#include "ui/status/views/PanelLook.h"
#include "ui/status/views/SettingSwitch.h"
#include "ui/status/views/PlainLabel.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace quiven {

namespace {

QColor named(QuivenColor::Case c) { return QuivenColor(c).qColor(); }

}  // namespace

// viewModel must not be null, since sync() reads it before the constructor returns.
// onBatteryFaultClicked may be empty; the click handler tests it.
TrackingStatusView::TrackingStatusView(std::shared_ptr<TrackingStatusViewModel> viewModel,
                                       std::function<void(const std::vector<FaultInfo>&)> onBatteryFaultClicked, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), onBatteryFaultClicked_(std::move(onBatteryFaultClicked)),
      switch_(new SettingSwitch)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 0, 6, 0);
    outer->setSpacing(0);
    auto* first = switchRow("Tracking", switch_, &header_, this);
    first->setFixedHeight(32);
    outer->addWidget(first);

    secondRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(secondRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* pairing = new QWidget(secondRow_);
    // The fixed width keeps the battery group in place whatever the pairing text is: it starts 284
    // + 4 = 288 pixels into the row for "Connected" and "Not Connected" alike.
    pairing->setFixedWidth(284);
    auto* pairingLayout = new QHBoxLayout(pairing);
    pairingLayout->setContentsMargins(0, 0, 0, 0);
    pairingIcon_ = new QLabel(pairing);
    pairingIcon_->setFixedSize(16, 16);
    pairingLayout->addWidget(pairingIcon_, 0, Qt::AlignVCenter);
    pairingText_ = panel::valueLabel(pairing);
    panel::addOnBaseline(pairingLayout, {panel::titleLabel(pairing, QString::fromStdString(L10n::text("Find My", "Find My", ""))), pairingText_});
    pairingLayout->addStretch(1);
    row->addWidget(pairing);

    auto* battery = new QWidget(secondRow_);
    auto* batteryLayout = new QHBoxLayout(battery);
    batteryLayout->setContentsMargins(0, 0, 0, 0);
    faultButton_ = new QPushButton(battery);
    faultButton_->setObjectName(QStringLiteral("batteryFaultButton"));
    faultButton_->setFlat(true);
    faultButton_->setFocusPolicy(Qt::NoFocus);
    faultButton_->setFixedSize(18, 18);
    faultButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    // Without the symbol the button has no icon, but it still takes clicks.
    if (auto triangle = kit::Image::systemSymbol(QStringLiteral("exclamationmark.triangle.fill")))
        faultButton_->setIcon(triangle->icon(named(QuivenColor::Case::Peru)));
    faultButton_->setIconSize(QSize(16, 16));
    connect(faultButton_, &QPushButton::clicked, this, [this] {
        // The faults as they are at the moment of the click.
        if (onBatteryFaultClicked_)
            onBatteryFaultClicked_(viewModel_->batteryFaults());
    });
    batteryIcon_ = new QLabel(battery);
    batteryIcon_->setFixedSize(16, 16);
    batteryLayout->addWidget(faultButton_, 0, Qt::AlignVCenter);
    batteryLayout->addWidget(batteryIcon_, 0, Qt::AlignVCenter);
    chargingText_ = panel::valueLabel(battery);
    panel::addOnBaseline(batteryLayout, {panel::titleLabel(battery, QString::fromStdString(L10n::text("Battery", "Battery", ""))), chargingText_});
    row->addWidget(battery);
    row->addStretch(1);
    outer->addWidget(secondRow_);
    outer->addStretch(1);

    // clicked comes from the user only, so the setChecked() in sync() does not loop back into the
    // model. A click that turns the switch on sends batteryToggleChanged(false, true).
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { viewModel_->batteryToggleChanged(!on, on); });
    // The lambda holds a bare this, which is why the destructor must clear it. Assigning it
    // replaces an earlier handler, so one model serves one view at a time.
    viewModel_->onChange = [this] { sync(); };
    sync();
}

TrackingStatusView::~TrackingStatusView()
{
    // A write under way may keep the model beyond the panel.
    viewModel_->onChange = {};
}

QColor TrackingStatusView::pairingTint() const
{
    return named(viewModel_->isPaired() ? QuivenColor::Case::Olive : QuivenColor::Case::DavysGrey);
}

QColor TrackingStatusView::batteryTint() const
{
    return named(viewModel_->chargingState().isCharging() ? QuivenColor::Case::Olive : QuivenColor::Case::DavysGrey);
}

void TrackingStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewModel_->loadInitialState();
}

void TrackingStatusView::sync()
{
    const TrackingStatusViewModel& m = *viewModel_;
    switch_->setChecked(m.isBatteryOn());
    pairingText_->setText(m.isPaired() ? QString::fromStdString(L10n::text("Connected", "Connected", "")) : QString::fromStdString(L10n::text("Not Connected", "Not Connected", "")));
    chargingText_->setText(m.chargingState().text());
    // The warning button and the battery icon take turns: exactly one of them is meant to show.
    // The icon's pixmap is set even while it is hidden, so it is right once the faults clear.
    faultButton_->setVisible(m.hasBatteryFault());
    batteryIcon_->setVisible(!m.hasBatteryFault());
    batteryIcon_->setPixmap(panel::statusOk(batteryTint()));

    const QColor grey = named(QuivenColor::Case::DavysGrey);
    const QColor olive = named(QuivenColor::Case::Olive);
    // The first sync, and one without a change in pairing, sets the level outright, so the panel
    // opens without motion.
    if (!shownOnce_ || m.isPaired() == shownPaired_) {
        pairedLevel_ = m.isPaired() ? 1 : 0;
        pairingIcon_->setPixmap(panel::statusOk(panel::mix(grey, olive, pairedLevel_)));
    } else {
        // Level 0 is grey and 1 is olive. The handler stores each level, so a change halfway
        // starts from the colour on screen: pairing lost at 0.4 runs from 0.4 to 0.
        springAnimate(this, "pairing", pairedLevel_, m.isPaired() ? 1 : 0, [this, grey, olive](double level) {
            pairedLevel_ = level;
            pairingIcon_->setPixmap(panel::statusOk(panel::mix(grey, olive, level)));
        });
    }
    // Only a change of fault or battery option fades the row. A spring can overshoot its end, so
    // an alpha of 1.04 is cut to 1.
    if (shownOnce_ && (m.hasBatteryFault() != shownFault_ || m.isBatteryOn() != shownBatteryOn_))
        springAnimate(this, "secondRow", 0.35, 1, [this](double alpha) { Animator::setAlphaValue(secondRow_, std::min(alpha, 1.0)); });
    // Recorded last, because the tests above compare with the previous values; stored earlier,
    // they would always match and nothing would animate.
    shownPaired_ = m.isPaired();
    shownFault_ = m.hasBatteryFault();
    shownBatteryOn_ = m.isBatteryOn();
    shownOnce_ = true;
}

}  // namespace quiven
