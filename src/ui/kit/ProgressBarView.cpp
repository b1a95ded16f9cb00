/*
 * Runs a bar on made-up progress. Each show made by the application starts a new stream that
 * counts towards a deadline; its fractions arrive on the main queue, become amounts from 0 to 100
 * and are written to the bar together with both texts. Every stream gets the same finish subject,
 * and the clock and tick source are passed in, so a caller can control time.
 */
#include "ui/kit/ProgressBarView.h"

#include "ui/kit/PlatformColor.h"

#include <QtCore/QPointer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <cmath>

namespace quiven {

namespace {

// Fraction where the fill rests until the finish: 0.9 becomes an amount of 90 and a bar value of
// 9000.
constexpr double kLimit = 0.9;
constexpr double kTickInterval = 1.0 / 60;
// The bar counts in hundredths of its unit, so the fill moves smoothly.
constexpr int kBarScale = 100;

}  // namespace

// A null view model is replaced by an empty one, so apply() can read the texts unchecked.
ProgressBarView::ProgressBarView(std::shared_ptr<ProgressBarViewModel> viewModel, double expiresIn,
                                 platform::combine::PassthroughSubject<std::monostate> didFinishPassthroughSubject,
                                 Publishers::ProgressClock clock, Publishers::TickSource ticks, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel ? std::move(viewModel) : std::make_shared<ProgressBarViewModel>()),
      expiresIn_(expiresIn), finished_(std::move(didFinishPassthroughSubject)), clock_(std::move(clock)),
      ticks_(std::move(ticks)), title_(new QLabel), bar_(new QProgressBar), comment_(new QLabel)
{
    // The labels and the bar are made without a parent; adding them to this layout makes the view
    // their owner.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 8);
    bar_->setRange(0, int(maxValue) * kBarScale);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    // The second caption size: 10 points.
    QFont small = comment_->font();
    small.setPointSizeF(10);
    comment_->setFont(small);
    QPalette gray = comment_->palette();
    gray.setColor(QPalette::WindowText, kit::grayColor());
    comment_->setPalette(gray);
    column->addWidget(title_);
    column->addWidget(bar_);
    column->addWidget(comment_);
    column->addStretch(1);
    apply(0);
}

QString ProgressBarView::shownTitle() const { return title_->text(); }

QString ProgressBarView::shownComment() const { return comment_->text(); }

void ProgressBarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore from minimized, and must
    // not restart the bar.
    if (!event->spontaneous())
        startProgress();
}

void ProgressBarView::startProgress()
{
    const auto until = clock_() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      std::chrono::duration<double>(expiresIn_));
    auto stream = Publishers::fakeProgress(until, finished_, kLimit, kTickInterval, clock_, ticks_);
    QPointer<ProgressBarView> self(this);
    // Replacing the earlier subscription cancels it.
    progressSubscription_.reset();
    // The weak pointer covers a delivery that runs after the view is gone.
    progressSubscription_.emplace(stream.sink(platform::dispatch::Queue::main(), [self](const double& fraction) {
        if (self)
            self->apply(fraction * maxValue);
    }));
}

void ProgressBarView::apply(double amount)
{
    downloadAmount_ = amount;
    bar_->setValue(int(std::lround(amount * kBarScale)));
    title_->setText(viewModel_->title);
    comment_->setText(viewModel_->comment);
}

}  // namespace quiven
