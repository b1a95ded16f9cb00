/*
 * Lays out the success page once in the constructor and afterwards changes only what depends on
 * the manager. The watcher calls evaluate(), which replaces the bullet rows when the device type
 * differs from the one shown and has the model renew its footer actions when the set-up transition
 * differs from the last one seen. The model hands its actions back through a callback that passes
 * them to the StepActionsPublisher found from this view. The manager is held weakly, so each use
 * locks it first and copes with its being gone.
 */
#include "ui/onboarding/OnboardingSuccessView.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "ui/kit/Image.h"
#include "ui/kit/PlatformColor.h"
#include "ui/onboarding/OnboardingManagerWatcher.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <utility>

namespace quiven {

// The row takes `content` over as its child, so it must not be null and is deleted with the row.
// The fixed bullet box keeps all wrapped lines clear of the bullet: with a width of 16 and a
// spacing of 8, the text starts 24 points in.
OnboardingBulletRow::OnboardingBulletRow(QWidget* content, QString bullet, int bulletWidth, QWidget* parent)
    : QWidget(parent), content_(content)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    bullet_ = new QLabel(bullet, this);
    bullet_->setFixedWidth(bulletWidth);
    bullet_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    bullet_->setStyleSheet("color: white; background: transparent;");
    QFont font = bullet_->font();
    font.setPointSizeF(14);
    bullet_->setFont(font);
    row->addWidget(bullet_, 0, Qt::AlignTop);
    content->setParent(this);
    // A wrapped text is as high as its width needs: the layouts ask it by width.
    QSizePolicy policy = content->sizePolicy();
    policy.setHeightForWidth(true);
    // sizePolicy() gave a copy, so the flag counts only once the policy is set back.
    content->setSizePolicy(policy);
    row->addWidget(content, 1);
}

OnboardingSuccessView::OnboardingSuccessView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish,
                                             QWidget* parent)
    : QWidget(parent), manager_(manager), finish_(std::move(finish)), model_(manager)
{
    setObjectName("onboardingSuccess");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 8);
    outer->setSpacing(16);

    auto* check = new QLabel(this);
    check->setObjectName("onboardingSuccessCheck");
    check->setFixedSize(48, 48);
    check->setStyleSheet("background: transparent;");
    // Without the symbol the label stays empty but keeps its 48 by 48 box, so nothing below it
    // moves.
    if (auto symbol = kit::Image::systemSymbol("checkmark.circle.fill")) {
        const qreal ratio = devicePixelRatioF();
        // Rendered in device pixels and then marked with the ratio, so it stays sharp: at a ratio
        // of 2 the image is 96 by 96 and is shown at 48 by 48.
        QPixmap pixmap = QPixmap::fromImage(symbol->render(QSize(48, 48) * ratio, kit::systemGreenColor()));
        pixmap.setDevicePixelRatio(ratio);
        check->setPixmap(pixmap);
    }
    outer->addWidget(check, 0, Qt::AlignHCenter);

    auto* column = new QWidget(this);
    column->setMaximumWidth(320);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(24);
    title_ = new QLabel(QString::fromStdString(L10n::text(
                            "ONBOARDING_SUCCESS_TITLE",
                            "Your drive is ready for data. Here are some links to help plan your next steps", "")),
                        column);
    title_->setObjectName("onboardingSuccessTitle");
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(17);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setStyleSheet("color: white; background: transparent;");
    columnLayout->addWidget(title_);
    list_ = new QWidget(column);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(4);
    columnLayout->addWidget(list_);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The column's large stretch gives it nearly all the width until it reaches its maximum of
    // 320; the side stretches share the rest. In 400 points it gets 320, with 40 on each side.
    centred->addWidget(column, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);

    model_.onFooterActionsChange = [this] { StepActionsPublisher::of(this)->stepActions(model_.footerActions()); };
    if (auto owner = manager_.lock()) {
        // Taken now so that the first evaluate() sees a change only if the state has really moved
        // on.
        lastTransition_ = owner->deviceSetup().transitionState;
        new OnboardingManagerWatcher(owner, [this] { evaluate(); }, this);
    }
    rebuildBullets();
}

QList<OnboardingBulletRow*> OnboardingSuccessView::rows() const
{
    // Looks at direct children only: rebuildBullets() creates each row straight under list_, in
    // bullet order.
    return list_->findChildren<OnboardingBulletRow*>(Qt::FindDirectChildrenOnly);
}

void OnboardingSuccessView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_.updateFooterActions();
}

// The bullets come first and are checked even when the manager is gone; the footer part needs a
// live one.
void OnboardingSuccessView::evaluate()
{
    rebuildBullets();
    auto owner = manager_.lock();
    if (!owner)
        return;
    const auto transition = owner->deviceSetup().transitionState;
    if (transition != lastTransition_) {
        // Stored before the model is told, so a nested evaluate() would not handle the same
        // transition twice.
        lastTransition_ = transition;
        model_.updateFooterActions();
    }
}

void OnboardingSuccessView::rebuildBullets()
{
    // The lines change only with the model of the current device.
    const DeviceType type = currentDeviceType(manager_.lock().get());
    // shownType_ starts empty and so equals no type: the first call, from the constructor, always
    // builds the rows.
    if (shownType_ == type)
        return;
    shownType_ = type;
    // rows() returns a list of its own, so deleting the widgets does not disturb the loop. Each
    // deleted row leaves list_ and its layout at once.
    for (OnboardingBulletRow* row : rows())
        delete row;
    for (const OnboardingSuccessModel::BulletItem& item : OnboardingSuccessModel::bullets(type)) {
        auto* text = new OnboardingTitleText(QString::fromStdString(item.title), QString::fromStdString(item.link),
                                             QString::fromStdString(item.highlight));
        auto* row = new OnboardingBulletRow(text, QStringLiteral("\u2022"), 16, list_);
        row->setObjectName(QString::fromStdString(item.id));
        listLayout_->addWidget(row);
    }
    list_->updateGeometry();
}

}  // namespace quiven
