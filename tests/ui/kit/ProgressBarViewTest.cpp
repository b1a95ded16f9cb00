// The progress bar view on an injected clock and hand-driven ticks: 45 halfway through 60 s,
// 90 at the end and after, 100 as soon as the owner finishes, and the view model's texts as
// they are at each step.
#include "KitApplication.h"
#include "ui/kit/ProgressBarView.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace quiven;
using std::chrono::seconds;

namespace {

// The view's clock, ticker and model all come from this fixture, so time passes only when a test
// calls advanceAndTick. `tick` and `ticking` belong to the view that started its ticker last, so a
// test drives one view at a time.
class ProgressBar : public test::KitTest {
protected:
    std::unique_ptr<ProgressBarView> makeView(double expiresIn)
    {
        // The closures capture the fixture, which therefore has to outlive the view. The tests
        // keep the view in a local, so it is gone first.
        auto view = std::make_unique<ProgressBarView>(
            model, expiresIn, platform::combine::PassthroughSubject<std::monostate>{}, [this] { return now; },
            [this](double, std::function<void()> handler) {
                // Takes the place of a timer: the interval is ignored and the handler kept to be
                // called by hand. Cancelling clears `ticking`, which is how the tests see that the
                // view has stopped.
                tick = std::move(handler);
                ticking = true;
                return platform::combine::AnyCancellable([this] { ticking = false; });
            });
        return view;
    }
    // The stream's values reach the view through the main queue.
    void advanceAndTick(seconds by)
    {
        // The clock moves before the handler runs, because the handler reads `now` to work out the
        // amount.
        now += by;
        // `tick` still holds its handler after a cancel, so only the flag keeps a stopped ticker
        // from firing.
        if (ticking)
            tick();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<ProgressBarViewModel> model = std::make_shared<ProgressBarViewModel>();
    std::chrono::system_clock::time_point now{seconds(5'000'000)};
    std::function<void()> tick;
    bool ticking = false;
};

}  // namespace

// The amount is 90 times the share of the duration that has passed: 30 of 60 s gives 45, and 60 of
// 60 s gives 90. After that it stays put, because the last 10 are left for the owner's finish.
TEST_F(ProgressBar, FillsToNinetyOverItsDurationAndRestsThere)
{
    auto view = makeView(60);
    EXPECT_FALSE(ticking);  // nothing moves before the bar is on screen
    view->show();
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(view->downloadAmount(), 0);
    advanceAndTick(seconds(30));
    EXPECT_DOUBLE_EQ(view->downloadAmount(), 45);
    advanceAndTick(seconds(30));
    EXPECT_DOUBLE_EQ(view->downloadAmount(), 90);
    advanceAndTick(seconds(30));
    EXPECT_DOUBLE_EQ(view->downloadAmount(), 90);
    EXPECT_FALSE(ticking);
}

// Zero or a negative duration has no share to work out, so the bar goes to 90 at the first tick
// even though the clock has not moved.
TEST_F(ProgressBar, NoDurationReachesNinetyAtTheFirstTick)
{
    for (double expiresIn : {0.0, -3.0}) {
        auto view = makeView(expiresIn);
        view->show();
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(view->downloadAmount(), 0);
        advanceAndTick(seconds(0));
        EXPECT_DOUBLE_EQ(view->downloadAmount(), 90) << expiresIn;
    }
}

TEST_F(ProgressBar, FinishingFillsItAtOnce)
{
    auto view = makeView(60);
    view->show();
    advanceAndTick(seconds(12));
    // 12 of 60 s: 90 × 0.2 = 18.
    EXPECT_DOUBLE_EQ(view->downloadAmount(), 18);
    view->didFinishPassthroughSubject().send({});
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(view->downloadAmount(), 100);
    EXPECT_FALSE(ticking);
    // By time alone the bar would now stand at 36. A finished bar must not fall back to that.
    advanceAndTick(seconds(12));
    EXPECT_DOUBLE_EQ(view->downloadAmount(), 100);
}

TEST_F(ProgressBar, ANewCommentShowsAtTheNextTick)
{
    model->title = QStringLiteral("Capturing Logs");
    model->comment = QStringLiteral("Reading the device log");
    auto view = makeView(60);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->shownTitle(), QStringLiteral("Capturing Logs"));
    EXPECT_EQ(view->shownComment(), QStringLiteral("Reading the device log"));
    model->comment = QStringLiteral("Compressing");
    // The view shows the texts it read last, so a change to the model alone is not seen until a
    // tick reads it again.
    EXPECT_EQ(view->shownComment(), QStringLiteral("Reading the device log"));
    advanceAndTick(seconds(1));
    EXPECT_EQ(view->shownComment(), QStringLiteral("Compressing"));
}
