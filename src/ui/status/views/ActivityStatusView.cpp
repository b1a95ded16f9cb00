/*
 * Shows the activity setting as a switch, a drawn dot and a line of text, all set from the model
 * in sync(). A click goes to the model, whose onChange leads back to sync(); coming into view asks
 * the model to load, which can lead there too. sync() compares the value with the one last shown
 * to choose between setting the dot directly and animating it.
 */
#include "ui/status/views/ActivityStatusView.h"

#include "foundation/L10n.h"
#include "ui/kit/Animator.h"
#include "ui/status/SettingPanelModels.h"
#include "ui/status/views/PanelLook.h"
#include "ui/status/views/SettingSwitch.h"
#include "ui/status/views/PlainLabel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace quiven {

ActivityIndicatorDot::ActivityIndicatorDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

void ActivityIndicatorDot::setLevel(double level)
{
    level_ = level;
    update();
}

void ActivityIndicatorDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A spring can run past its end value, so the level is clamped before it becomes two
    // opacities: 0.25 gives a dot at 0.25 and a ring at 0.75.
    const double on = std::clamp(level_, 0.0, 1.0);
    // Half a pixel in on each side keeps the ring's 1-pixel pen inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setOpacity(on);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(circle);
    p.setOpacity(1 - on);
    p.setPen(QPen(QColor(Qt::gray), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
}

ActivityStatusView::ActivityStatusView(std::shared_ptr<ActivityStatusModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), switch_(new SettingSwitch)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 0, 0, 0);
    outer->addWidget(switchRow("Activity", switch_, &header_, this));
    auto* second = new QWidget(this);
    auto* row = new QHBoxLayout(second);
    row->setContentsMargins(4, 0, 0, 0);
    indicator_ = new ActivityIndicatorDot(second);
    description_ = panel::descriptionLabel(second);
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    row->addWidget(description_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    outer->addWidget(second);
    outer->addStretch(1);

    // clicked comes from the user, not from setChecked() in sync(), so showing a loaded value does
    // not write it back.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { model_->activityToggleChanged(on); });
    model_->onChange = [this] { sync(); };
    sync();
}

// The callback holds this view's bare pointer, and the shared model can outlive the view.
ActivityStatusView::~ActivityStatusView() { model_->onChange = {}; }

void ActivityStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->loadActivityState();
}

void ActivityStatusView::sync()
{
    const bool on = model_->isActivityOn();
    switch_->setChecked(on);
    description_->setText(on ? QString::fromStdString(L10n::text("Indicator will blink when data is read or written",
                                                 "Indicator will blink when data is read or written", ""))
                             : QString::fromStdString(L10n::text("Indicator will remain dimmed when data is read or written",
                                                 "Indicator will remain dimmed when data is read or written", "")));
    // The first sync() and repeats of the same value do not animate. A direct child named
    // "indicator", the name passed to springAnimate() below, keeps a repeat from overwriting the
    // level.
    if (!shownOnce_ || on == shownOn_) {
        if (!findChild<QObject*>(QStringLiteral("indicator"), Qt::FindDirectChildrenOnly))
            indicator_->setLevel(on ? 1 : 0);
    } else {
        // Starting from the present level lets a change back halfway go on without a jump.
        springAnimate(this, "indicator", indicator_->level(), on ? 1 : 0, [this](double v) { indicator_->setLevel(v); });
        springAnimate(this, "description", 0, 1, [this](double v) { Animator::setAlphaValue(description_, std::min(v, 1.0)); });
    }
    shownOn_ = on;
    shownOnce_ = true;
}

}  // namespace quiven
