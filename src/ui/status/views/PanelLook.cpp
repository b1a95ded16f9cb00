#include "ui/status/views/PanelLook.h"

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/QuivenColor.h"
#include "ui/status/views/StatusTexts.h"

#include <QtGui/QPalette>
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

QLabel* titleLabel(QWidget* parent, const QString& text)
{
    auto* label = status::plainLabel(parent, text);
    colour(label, Qt::white);
    return label;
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
