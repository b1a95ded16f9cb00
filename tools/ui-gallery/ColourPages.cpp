/*
 * Builds two reference pages that show the application's colours next to their place in the
 * container palette. The colours are read from the kit when a page is built, so the pages follow a
 * change there, while the group names and the section titles are text kept here. palettePage walks
 * the palette by index; gradientsPage asks the kit for gradients and has placeOf look their
 * colours up again, so a caption tells where a gradient really comes from. Both hand their
 * finished column to pageWidget, which makes the page around it.
 */
#include "ColourPages.h"

#include "GalleryPages.h"

#include "ui/kit/DeviceColorCircleView.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quiven::gallery {

namespace {

// Indexed by palette group, so the order must follow the palette's and there must be a name for
// each of the kit::paletteGroupCount groups.
const char* const kGroupNames[] = {"purple", "lime", "cyan", "orange", "yellow", "pink"};

// The two colours left to right, as a bar piece of the usage view shows them.
class GradientStrip : public QWidget {
public:
    explicit GradientStrip(std::vector<QColor> colors) : colors_(std::move(colors)) { setFixedSize(96, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, width(), 0);
        // Stops are spread evenly: two colours sit at 0 and 1, three at 0, 0.5 and 1. A single
        // colour goes to 0, which avoids dividing zero by zero.
        for (size_t i = 0; i < colors_.size(); ++i)
            gradient.setColorAt(colors_.size() == 1 ? 0 : double(i) / double(colors_.size() - 1), colors_[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    std::vector<QColor> colors_;
};

// "purple 3/7": where the two colours sit in the palette, found by looking them up.
QString placeOf(const std::vector<QColor>& colors)
{
    // With eleven shades to a group, entry 14 is group 14 / 11 = 1 and shade 14 % 11 = 3, shown as
    // "lime 3". The match is exact, so a colour that differs only in alpha counts as not found and
    // shows "?". When colours come from different groups, the last one found names the group.
    const auto& palette = kit::containerPalette();
    QStringList shades;
    QString group = QStringLiteral("?");
    for (const QColor& c : colors) {
        auto it = std::find(palette.begin(), palette.end(), c);
        if (it == palette.end()) {
            shades << QStringLiteral("?");
            continue;
        }
        const auto index = size_t(it - palette.begin());
        group = QString::fromLatin1(kGroupNames[index / kit::paletteGroupSize]);
        shades << QString::number(index % kit::paletteGroupSize);
    }
    return group + QLatin1Char(' ') + shades.join(QLatin1Char('/'));
}

// A circle and a strip of the gradient, over its caption.
QWidget* gradientCell(const std::vector<QColor>& colors, const QString& title)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new DeviceColorCircleView(colors), 0, Qt::AlignVCenter);
    row->addWidget(new GradientStrip(colors), 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The circle and the strip were made without a parent; adding the row to box's layout makes
    // them children of box, which then owns them.
    column->addLayout(row);
    column->addWidget(note(title + QStringLiteral(": ") + placeOf(colors)));
    return box;
}

QLabel* sectionTitle(const QString& text)
{
    auto* label = note(text);
    label->setStyleSheet(QStringLiteral("color: #dcdcdc; font-weight: bold"));
    return label;
}

}  // namespace

std::unique_ptr<QWidget> palettePage()
{
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    grid->addWidget(note(QStringLiteral("shade")), 0, 0);
    // Column 0 holds the shade numbers and row 0 the headings, so groups and shades are both
    // shifted by one in the grid.
    for (size_t g = 0; g < kit::paletteGroupCount; ++g)
        grid->addWidget(note(QStringLiteral("%1 (group %2)").arg(QString::fromLatin1(kGroupNames[g])).arg(g)), 0, int(g) + 1);
    const auto& palette = kit::containerPalette();
    for (size_t shade = 0; shade < kit::paletteGroupSize; ++shade) {
        grid->addWidget(note(QString::number(shade)), int(shade) + 1, 0, Qt::AlignRight | Qt::AlignVCenter);
        for (size_t g = 0; g < kit::paletteGroupCount; ++g) {
            // The palette lists one whole group after another, while the grid is filled row by row
            // across the groups: shade 3 of group 2 is entry 2 x 11 + 3 = 25.
            const size_t index = g * kit::paletteGroupSize + shade;
            auto* cell = new QHBoxLayout;
            cell->setSpacing(6);
            cell->addWidget(swatch(palette[index], {44, 22}));
            cell->addWidget(note(QString::number(index)));
            cell->addStretch(1);
            grid->addLayout(cell, int(shade) + 1, int(g) + 1);
        }
    }
    column->addWidget(sectionTitle(QStringLiteral("Container palette: entry = 11 x group + shade")));
    column->addLayout(grid);

    const std::pair<const char*, QColor> named[] = {
        {"accentPurple (entry 7)", kit::accentPurple()},
        {"accentPurpleTranslucent", kit::accentPurpleTranslucent()},
        {"parityGradientDark", kit::parityGradientDark()},
        {"parityGradientLight", kit::parityGradientLight()},
        {"QuivenColor.separator", QuivenColor::separator().qColor()},
        {"QuivenColor.lightGray", QuivenColor::lightGray().qColor()},
        {"QuivenColor.tableViewStroke", QuivenColor::tableViewStroke().qColor()},
    };
    auto* namedGrid = new QGridLayout;
    namedGrid->setHorizontalSpacing(18);
    namedGrid->setVerticalSpacing(6);
    int i = 0;
    for (const auto& [name, color] : named) {
        // Four colours to a line, and each line takes two grid rows, the swatch above its caption:
        // i = 5 puts the swatch at row 2, column 1 and the caption at row 3.
        namedGrid->addWidget(swatch(color), i / 4 * 2, i % 4);
        // HexArgb puts the alpha first, so a translucent colour can be told from an opaque one by
        // its text.
        namedGrid->addWidget(note(QString::fromLatin1(name) + QStringLiteral("  ") + color.name(QColor::HexArgb)),
                             i / 4 * 2 + 1, i % 4);
        ++i;
    }
    column->addWidget(sectionTitle(QStringLiteral("Named colours")));
    column->addLayout(namedGrid);
    return pageWidget(QStringLiteral("Palette"), column);
}

std::unique_ptr<QWidget> gradientsPage()
{
    auto* column = new QVBoxLayout;
    column->setSpacing(12);

    auto* devices = new QGridLayout;
    devices->setHorizontalSpacing(22);
    devices->setVerticalSpacing(10);
    // Eight devices are two more than there are group names, which lets the start of the second
    // round show. Four stand in a line: device 5 is at row 1, column 1.
    for (size_t d = 0; d < 8; ++d)
        devices->addWidget(gradientCell(kit::deviceGradient(d), QStringLiteral("device %1").arg(d)), int(d) / 4, int(d) % 4);
    column->addWidget(sectionTitle(QStringLiteral("Devices 0-7 in display order (the seventh starts again)")));
    column->addLayout(devices);

    auto* containers = new QGridLayout;
    containers->setHorizontalSpacing(22);
    containers->setVerticalSpacing(10);
    // Six to a line makes each line one round, so a change of shades shows from line to line. 25
    // containers fill four lines and start a fifth: container 24 is at row 4, column 0.
    for (size_t c = 0; c < 25; ++c)
        containers->addWidget(gradientCell(kit::containerGradient(c, false), QStringLiteral("container %1").arg(c)),
                              int(c) / 6, int(c) % 6);
    column->addWidget(sectionTitle(QStringLiteral("Containers 0-24 of one device (rounds of six: shades 3/7, 4/8, 1/5, 6/10)")));
    column->addLayout(containers);

    auto* all = new QHBoxLayout;
    all->setSpacing(22);
    // With true as the second argument, the index passed is the device's, not a container's.
    for (size_t d = 0; d < 3; ++d)
        all->addWidget(gradientCell(kit::containerGradient(d, true), QStringLiteral("containers of device %1").arg(d)));
    all->addStretch(1);
    column->addWidget(sectionTitle(QStringLiteral("All devices: every container takes its device's gradient")));
    column->addLayout(all);
    return pageWidget(QStringLiteral("Gradients"), column);
}

}  // namespace quiven::gallery
