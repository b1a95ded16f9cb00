// The passkey progress panel on screen (offscreen): the bar and status line while running, the
// failure row in place of the status line, Retry taking the row away before its action runs;
// each state is written as a picture beside the test.
#include "../kit/KitApplication.h"
#include "ui/onboarding/CreatePasskeyView.h"
#include "support/LayoutFaults.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace quiven;
using State = CreatePasskeyViewModel::State;

namespace {

class CreatePasskeyPanel : public test::KitTest {
protected:
    void picture(CreatePasskeyView& view, const char* name)
    {
        QCoreApplication::processEvents();
        quiven::test::checkLayout(view, name);
        EXPECT_TRUE(view.grab().save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
    }
    std::shared_ptr<CreatePasskeyViewModel> model =
        std::make_shared<CreatePasskeyViewModel>("", "", State::inProgress(), 0.0);
};

}  // namespace

TEST_F(CreatePasskeyPanel, ShowsTheBarWithItsStatusLineThenTheFailureRowInItsPlace)
{
    CreatePasskeyView view(model);
    view.resize(360, 90);
    view.show();
    model->setTitle("Unlocking Project");
    model->setComment("Requesting project passkey...");
    model->setProgress(30);
    EXPECT_EQ(view.shownTitle(), "Unlocking Project");
    EXPECT_EQ(view.shownStatus(), "Requesting project passkey...");
    EXPECT_EQ(view.barValue(), 30);
    EXPECT_FALSE(view.showsFailure());
    picture(view, "create-passkey-progress.png");

    model->setProgress(100);
    model->fail("Failed to unlock project: Not logged in");
    EXPECT_TRUE(view.showsFailure());
    EXPECT_EQ(view.shownStatus(), "Failed to unlock project: Not logged in");
    EXPECT_EQ(view.shownTitle(), "Unlocking Project") << "the title and the bar stay";
    EXPECT_EQ(view.barValue(), 100);
    EXPECT_EQ(view.retryButton()->text(), "Retry");
    picture(view, "create-passkey-failed.png");

    // The bar shows at most its total; the model keeps the value written.
    model->setProgress(250);
    EXPECT_EQ(view.barValue(), 100);
    EXPECT_EQ(model->progress(), 250);

    model->fail("");
    EXPECT_TRUE(view.showsFailure()) << "an empty message still shows the row";

    // A long message wraps onto more lines instead of being cut off.
    const QString longMessage = QStringLiteral(
        "Failed to unlock project: There was a problem connecting to the device: the device did not answer");
    model->fail(longMessage.toStdString());
    view.resize(360, 120);
    QCoreApplication::processEvents();
    const QLabel* message = nullptr;
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (label->text() == longMessage)
            message = label;
    ASSERT_TRUE(message);
    EXPECT_GT(message->height(), 2 * message->fontMetrics().height());
    // Retry stands whole inside the panel, clear of its trailing edge, and the message reads on
    // the panel's dark background.
    const QRect retry(view.retryButton()->mapTo(&view, QPoint()), view.retryButton()->size());
    EXPECT_LT(retry.right(), view.width() - 4);
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double text = luminance(message->palette().color(QPalette::WindowText));
    const double below = luminance(view.palette().color(QPalette::Window));
    EXPECT_GE((text + 0.05) / (below + 0.05), 4.5);
    picture(view, "create-passkey-failed-long.png");
}

TEST_F(CreatePasskeyPanel, RetryRemovesTheFailureRowBeforeItsActionRuns)
{
    CreatePasskeyView view(model);
    view.show();
    int runs = 0;
    bool rowShownDuringAction = true;
    model->setRetryAction([&] {
        ++runs;
        rowShownDuringAction = view.showsFailure();
    });
    model->setComment("Unlocking project ...");
    model->fail("Failed");
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(rowShownDuringAction);
    EXPECT_FALSE(view.showsFailure());
    EXPECT_EQ(view.shownStatus(), "Unlocking project ...") << "the last comment shows again";
    EXPECT_EQ(view.barValue(), 0);
}
