#include "ui/onboarding/CreatePasskeyView.h"

#include "foundation/L10n.h"
#include "ui/kit/Image.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quiven {

namespace {

// The bar counts in hundredths of its unit, so the fill follows fractional progress.
constexpr int kBarScale = 100;
constexpr double kCaption2PointSize = 10;
constexpr int kFailureRowSpacing = 8;
constexpr double kSmallSymbolPointSize = 11;

// The platform's system red and system gray in the dark appearance: the gray is the one that
// reads on a dark panel, not the kit's placeholder gray.
QColor systemRed() { return QColor(255, 69, 58); }
QColor systemGray() { return QColor(152, 152, 157); }

QLabel* captionLabel()
{
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPointSizeF(kCaption2PointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, systemGray());
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);  // texts are shown verbatim
    return label;
}

}  // namespace

CreatePasskeyView::CreatePasskeyView(std::shared_ptr<CreatePasskeyViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), title_(new QLabel), bar_(new QProgressBar),
      comment_(captionLabel()), failureRow_(new QWidget), message_(captionLabel()), retry_(new QPushButton)
{
    const int padding = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // The labelled bar, padded on both sides and at the top.
    auto* barBox = new QVBoxLayout;
    barBox->setContentsMargins(padding, padding, padding, 0);
    title_->setTextFormat(Qt::PlainText);
    bar_->setRange(0, int(maxValue) * kBarScale);
    bar_->setTextVisible(false);
    barBox->addWidget(title_);
    barBox->addWidget(bar_);
    column->addLayout(barBox);

    // The status line, or the failure row in its place; padded at the bottom and on both edges,
    // so that Retry at the trailing end stands clear of the window's edge.
    auto* status = new QVBoxLayout;
    status->setContentsMargins(padding, 0, padding, padding);
    auto* row = new QHBoxLayout(failureRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kFailureRowSpacing);
    auto* sign = new QLabel;
    if (auto image = kit::Image::systemSymbol(QStringLiteral("exclamationmark.triangle.fill")))
        sign->setPixmap(image->icon(systemRed()).pixmap(int(kSmallSymbolPointSize)));
    retry_->setText(QString::fromStdString(L10n::text("CREATE_PASSKEY_RETRY", "Retry", "")));
    retry_->setAttribute(Qt::WA_MacSmallSize);
    QFont small = retry_->font();
    small.setPointSizeF(small.pointSizeF() - 2);
    retry_->setFont(small);
    row->addWidget(sign, 0, Qt::AlignVCenter);
    // A long message wraps rather than being cut, the button staying beside it.
    message_->setWordWrap(true);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(message_, 1, Qt::AlignVCenter);
    row->addWidget(retry_, 0, Qt::AlignVCenter);
    status->addWidget(comment_);
    status->addWidget(failureRow_);
    column->addLayout(status);
    column->addStretch(1);

    connect(retry_, &QPushButton::clicked, this, [this] { viewModel_->retry(); });
    // A field's publisher hands out the new value after it is stored: the model is read again.
    auto redrawOnChange = [this](auto publisher) {
        subscriptions_.push_back(publisher.sink([this](const auto&) { redraw(); }));
    };
    redrawOnChange(viewModel_->titlePublisher());
    redrawOnChange(viewModel_->commentPublisher());
    redrawOnChange(viewModel_->statePublisher());
    redrawOnChange(viewModel_->progressPublisher());
    redraw();
}

void CreatePasskeyView::redraw()
{
    const auto state = viewModel_->state();
    title_->setText(QString::fromStdString(viewModel_->title()));
    // The model keeps what was written; the bar can only show 0 through its total.
    const double shown = std::clamp(viewModel_->progress(), 0.0, maxValue);
    bar_->setValue(int(std::lround(shown * kBarScale)));
    comment_->setText(QString::fromStdString(viewModel_->comment()));
    message_->setText(QString::fromStdString(state.message()));
    comment_->setVisible(!state.isFailed());
    failureRow_->setVisible(state.isFailed());
}

QString CreatePasskeyView::shownTitle() const { return title_->text(); }

QString CreatePasskeyView::shownStatus() const { return showsFailure() ? message_->text() : comment_->text(); }

bool CreatePasskeyView::showsFailure() const { return !failureRow_->isHidden(); }

int CreatePasskeyView::barValue() const { return int(std::lround(double(bar_->value()) / kBarScale)); }

}  // namespace quiven
