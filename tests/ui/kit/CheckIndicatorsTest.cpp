// Check boxes and radio buttons in the kit's style on the dark colours they sit on (a window, a
// card): the box's rim stands out from what lies below, off as on, and an on box is filled with
// its mark inside, never a tick alone. The picture goes to the build's ui-shots/kit/.
#include "KitApplication.h"
#include "support/LayoutFaults.h"
#include "ui/kit/QuivenColor.h"

#include <QtGui/QImage>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyleOptionButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace quiven;

namespace {

double luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class CheckIndicators : public test::KitTest {};

}  // namespace

TEST_F(CheckIndicators, BoxesAndRadiosStandOutOnTheDarkColoursOffAndOn)
{
    const struct {
        const char* name;
        QuivenColor::Case below;
    } grounds[] = {{"window", QuivenColor::Case::Eerie}, {"card", QuivenColor::Case::Jet}, {"field", QuivenColor::Case::Night}};
    QWidget sheet;
    sheet.setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(&sheet);
    rows->setSpacing(0);
    rows->setContentsMargins(0, 0, 0, 0);
    struct Made {
        QAbstractButton* button;
        QColor below;
        bool on;
        bool radio;
        std::string name;
    };
    std::vector<Made> made;
    for (const auto& g : grounds) {
        auto* row = new QWidget(&sheet);
        QPalette p = row->palette();
        const QColor below = QuivenColor(g.below).qColor();
        p.setColor(QPalette::Window, below);
        row->setPalette(p);
        row->setAutoFillBackground(true);
        auto* line = new QHBoxLayout(row);
        for (bool radio : {false, true})
            for (bool on : {false, true}) {
                QAbstractButton* b = radio ? static_cast<QAbstractButton*>(new QRadioButton(on ? "On" : "Off", row))
                                           : new QCheckBox(on ? "On" : "Off", row);
                b->setAutoExclusive(false);
                b->setChecked(on);
                line->addWidget(b);
                made.push_back({b, below, on, radio, std::string(g.name) + (radio ? " radio " : " box ") + (on ? "on" : "off")});
            }
        rows->addWidget(row);
    }
    sheet.resize(420, 120);
    sheet.show();
    QCoreApplication::processEvents();
    test::checkLayout(sheet, "check-indicators");
    const QImage shot = sheet.grab().toImage();
    const auto dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "kit";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(shot.save(QString::fromStdString((dir / "check-indicators.png").string())));

    const qreal scale = shot.devicePixelRatio();
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        QStyleOptionButton option;
        option.initFrom(m.button);
        const QRect indicator = m.button->style()->subElementRect(
            m.radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, m.button);
        const QRect at(m.button->mapTo(&sheet, indicator.topLeft()) * scale, indicator.size() * scale);
        // The rim anywhere in the indicator; the fill and mark within it.
        const QRect inside = at.adjusted(at.width() / 4, at.height() / 4, -at.width() / 4, -at.height() / 4);
        double best = 1;
        int marks = 0, fills = 0;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                best = std::max(best, contrast(c, m.below));
                if (!inside.contains(x, y))
                    continue;
                marks += contrast(c, Qt::white) < 1.3;
                fills += contrast(c, QuivenColor(QuivenColor::Case::QuivenPurple).qColor()) < 1.2;
            }
        // A rim that stands out: 3:1 at least, what a control's outline needs to be seen.
        EXPECT_GE(best, 3.0);
        // On: filled in the accent, with its white mark; off: neither fill nor mark.
        EXPECT_EQ(fills > 4, m.on);
        EXPECT_EQ(marks > 2, m.on);
    }
}
