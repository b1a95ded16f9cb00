// The layout check's text rule for buttons: the room a style sheet's border and padding take, and
// a title the style draws shortened; and a fade drawn on the screen with a fading child inside it.
#include "KitApplication.h"
#include "ui/kit/FadeEffect.h"
#include "ui/kit/LayoutCheck.h"

#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <utility>

using namespace quiven;

namespace {

class LayoutCheck : public test::KitTest {};

QString faultsOf(const QWidget& window) { return kit::layoutFaults(window).join(QLatin1Char('\n')); }

TEST_F(LayoutCheck, AButtonsTitleMustFitInsideItsStyleSheetsBorderAndPadding)
{
    struct Case {
        const char* name;
        bool tool;
        int width;
        bool cut;
    };
    // "Feedback" with a 13-point icon takes about 70 px here; the sheet's padding and border take
    // 6 more, and the tool button style shortens what does not fit.
    const Case cases[] = {{"wide tool button", true, 120, false},
                          {"narrow tool button", true, 60, true},
                          {"wide push button", false, 120, false},
                          {"narrow push button", false, 60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 40);
        QAbstractButton* button = nullptr;
        if (c.tool) {
            auto* tool = new QToolButton(&window);
            tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            QPixmap icon(13, 13);
            icon.fill(Qt::white);
            tool->setIcon(QIcon(icon));
            tool->setIconSize(QSize(13, 13));
            button = tool;
        } else {
            button = new QPushButton(&window);
        }
        button->setText(QStringLiteral("Feedback"));
        button->setStyleSheet(QStringLiteral("QToolButton, QPushButton { border: 1px solid gray; padding: 0px 2px; }"));
        button->setGeometry(0, 0, c.width, 22);
        window.show();
        QCoreApplication::processEvents();
        const QString faults = faultsOf(window);
        EXPECT_EQ(faults.contains(QStringLiteral("'Feedback'")), c.cut) << faults.toStdString();
        EXPECT_EQ(kit::drawsTextWhole(*button), !c.tool || !c.cut);
    }
}

TEST_F(LayoutCheck, AFlatButtonsTitleMayUseTheRoomAFrameWouldTake)
{
    QWidget window;
    window.resize(200, 40);
    auto* flat = new QPushButton(QStringLiteral("Back"), &window);
    flat->setFlat(true);
    flat->setGeometry(0, 0, flat->fontMetrics().horizontalAdvance(flat->text()), 22);
    auto* framed = new QPushButton(QStringLiteral("Back"), &window);
    framed->setGeometry(100, 0, flat->width(), 22);
    window.show();
    QCoreApplication::processEvents();
    const QStringList faults = kit::layoutFaults(window);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults.front().contains(QStringLiteral("text needs"))) << faults.front().toStdString();
}

// Paints itself in one colour.
class Solid : public QWidget {
public:
    Solid(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// A fade inside a fade, as the screen shows it (and without a painter's warning, which fails the
// test): the inner widget is drawn at both opacities.
TEST(Fades, AFadeInsideAFadeIsDrawnOnTheScreen)
{
    test::kitApplication();
    Solid window(Qt::black, nullptr);
    window.resize(120, 60);
    auto* outer = new QWidget(&window);
    outer->setGeometry(10, 10, 100, 40);
    auto* inner = new Solid(Qt::red, outer);
    inner->setGeometry(10, 10, 80, 20);
    // The outer one at its end (fully shown), the inner one halfway.
    for (auto [w, opacity] : {std::pair<QWidget*, double>{outer, 1.0}, {inner, 0.5}}) {
        auto* effect = new kit::FadeEffect(w);
        effect->setOpacity(opacity);
        w->setGraphicsEffect(effect);
    }
    window.show();
    QCoreApplication::processEvents();
    window.repaint();
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    const qreal ratio = shown.devicePixelRatio();
    const QColor middle = shown.pixelColor(QPoint(60, 30) * ratio);
    // Red at half over black.
    EXPECT_NEAR(middle.red(), 128, 8);
    EXPECT_EQ(middle.green(), 0);
}

}  // namespace
