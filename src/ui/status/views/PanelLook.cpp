#include "ui/status/views/PanelLook.h"

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/QuivenColor.h"
#include "ui/status/views/PlainLabel.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPalette>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace quiven::panel {

namespace {

void colour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

QLabel* descriptionLabel(QWidget* parent)
{
    auto* label = status::plainLabel(parent);
    label->setFont(kit::font(QuivenFont::regular(12)));
    colour(label, QuivenColor::lightGray().qColor());
    return label;
}

QLabel* valueLabel(QWidget* parent)
{
    auto* label = status::plainLabel(parent);
    // The name's size and weight beside it, as every other row of the panel has its value; the
    // grey tells it from the name.
    label->setFont(kit::font(kit::TextStyle::body));
    colour(label, QuivenColor::lightGray().qColor());
    return label;
}

QLabel* titleLabel(QWidget* parent, const QString& text)
{
    auto* label = status::plainLabel(parent, text);
    // The platform's body text, as the component cells' names beside it.
    label->setFont(kit::font(kit::TextStyle::body));
    colour(label, Qt::white);
    return label;
}

void addOnBaseline(QHBoxLayout* layout, std::initializer_list<QLabel*> labels)
{
    // Each label is pushed down by what its font rises less than the tallest one's.
    int ascent = 0;
    for (QLabel* label : labels)
        ascent = std::max(ascent, QFontMetrics(label->font()).ascent());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    for (QLabel* label : labels) {
        label->setContentsMargins(0, ascent - QFontMetrics(label->font()).ascent(), 0, 0);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(label, 0, Qt::AlignTop);
    }
    layout->addLayout(row);
}

QPixmap statusOk(const QColor& tint)
{
    const auto image = kit::Image::named(QStringLiteral("status_ok"));
    if (!image)
        return {};
    return QPixmap::fromImage(image->render(QSize(16, 16), tint));
}

QColor mix(const QColor& from, const QColor& to, double level)
{
    const double t = std::clamp(level, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t), float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

}  // namespace quiven::panel
