/*
 * Builds the firmware page once and from then on redraws it from UpdateFirmwareModel. The model
 * reports a change through onChange, and refresh() then derives the symbol, the status line, the
 * error row and the footer actions from the model's current phase. The check starts from
 * showEvent(), not from the constructor, so a page that is built but not shown starts nothing. The
 * buttons belong to the window's footer: the page only publishes their actions.
 */
#include "ui/onboarding/OnboardingUpdateFirmwareView.h"

#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingLayout.h"
#include "ui/onboarding/OnboardingLoadingView.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <utility>
#include <variant>

namespace quiven {

// The widgets come before onChange is set, because refresh() uses them without a null check. The
// refresh() at the end draws the model's first phase, for which no change is announced.
OnboardingUpdateFirmwareView::OnboardingUpdateFirmwareView(std::weak_ptr<OnboardingManager> manager,
                                                           OnboardingPages::Finish finish, QWidget* parent)
    : QWidget(parent), model_(std::move(manager), std::move(finish))
{
    setObjectName("onboardingUpdateFirmware");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(OnboardingLayout::contentInsets.margins());
    page->setSpacing(16);
    auto* column = new QWidget(this);
    column->setMaximumWidth(320);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);
    columnLayout->addStretch(1);
    progress_ = new QWidget(column);
    auto* progress = new QVBoxLayout(progress_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(16);
    symbol_ = new QLabel(progress_);
    symbol_->setObjectName("onboardingFirmwareSymbol");
    symbol_->setFixedSize(72, 72);
    symbol_->setStyleSheet("background: transparent;");
    progress->addWidget(symbol_, 0, Qt::AlignHCenter);
    bar_ = OnboardingLoadingView::makeBar(progress_);
    progress->addWidget(bar_);
    status_ = new QLabel(progress_);
    status_->setObjectName("onboardingFirmwareStatus");
    status_->setFont(kit::font(kit::TextStyle::headline));
    status_->setAlignment(Qt::AlignHCenter);
    status_->setWordWrap(true);
    status_->setStyleSheet("color: white; background: transparent;");
    progress->addWidget(status_);
    columnLayout->addWidget(progress_);
    error_ = new OnboardingErrorRow(std::nullopt, 11, false, 0.2, false, {}, column);
    columnLayout->addWidget(error_);
    columnLayout->addStretch(1);
    // The column takes the width first, up to its maximum of 320, and the two spacers share the
    // rest: of 400 available, 40 stay free on either side.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    page->addLayout(row, 1);
    model_.onChange = [this] { refresh(); };
    refresh();
}

// The callback holds a bare this. Clearing it first keeps a change announced during the model's
// own destruction from reaching a page already half gone.
OnboardingUpdateFirmwareView::~OnboardingUpdateFirmwareView() { model_.onChange = nullptr; }

void OnboardingUpdateFirmwareView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_.startCheckIfNeeded();
}

void OnboardingUpdateFirmwareView::refresh()
{
    const bool failed = std::holds_alternative<UpdateFirmwareModel::Failed>(model_.phase());
    progress_->setVisible(!failed);
    // Rendering happens only when the name differs from the last one, so a change of status text
    // alone does not redraw the symbol.
    if (const std::string name = model_.symbolName(); name != shownSymbol_) {
        shownSymbol_ = name;
        if (auto image = kit::Image::systemSymbol(QString::fromStdString(name))) {
            // Rendered in device pixels and then tagged with the ratio: at a ratio of 2 the pixmap
            // is 144 by 144 and still fills the 72-point label sharply.
            const qreal ratio = devicePixelRatioF();
            QPixmap pixmap = QPixmap::fromImage(image->render(QSize(72, 72) * ratio, Qt::white));
            pixmap.setDevicePixelRatio(ratio);
            symbol_->setPixmap(pixmap);
        }
    }
    status_->setText(QString::fromStdString(model_.statusText()));
    const auto& message = model_.errorMessage();
    // The text is passed on only in the failed phase. In the other phases the row gets nullopt,
    // which takes an earlier failure's text away.
    error_->setMessage(failed && message ? std::optional<QString>(QString::fromStdString(*message)) : std::nullopt);
    StepActionsPublisher::of(this)->stepActions(model_.footerActions());
}

}  // namespace quiven
