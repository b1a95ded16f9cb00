/*
 * Lays out a band of fixed height with a picture on the leading side and three lines of text
 * beside it. The constructor builds the widgets once and ends in rebuild(); setDevice() stores a
 * changed pair and runs rebuild() again, which asks the static functions for the image name, title
 * and model name of the type. The picture label does its own scaling: setImage() derives its full
 * size from the band height, and a resize fits the image into the room the row has left.
 */
#include "ui/onboarding/OnboardingHeaderView.h"

#include "foundation/L10n.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"
#include "ui/onboarding/OnboardingLayout.h"

#include <QtGui/QPixmap>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quiven {

namespace {

// The colour goes into the palette and the style sheet alike. HexArgb keeps the alpha there: white
// at 0.55 becomes #8cffffff, where a plain colour name would drop it. Selection is off here; the
// constructor turns it on for the GUID.
QLabel* textLine(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    // The application's label style sheet would otherwise recolour the line.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The model's picture, scaled to fit the width the row leaves it with its aspect ratio kept and
// never taller than the band: a long GUID beside it narrows the picture instead of widening the
// window's content.
class HeaderPicture : public QLabel {
public:
    using QLabel::QLabel;

    void setImage(std::optional<kit::Image> image)
    {
        image_ = std::move(image);
        QSizeF natural = image_ ? image_->size() : QSizeF();
        if (natural.isEmpty())
            natural = QSizeF(OnboardingHeaderView::bandHeight, OnboardingHeaderView::bandHeight);
        // Full size at band height: an image of 200 x 100 gets a scale of 0.68 and becomes 136 x
        // 68. Without an image, or with an empty one, the size is a 68 x 68 square, which also
        // keeps this division from meeting a zero height.
        const double scale = double(OnboardingHeaderView::bandHeight) / natural.height();
        natural_ = QSize(int(std::lround(natural.width() * scale)), OnboardingHeaderView::bandHeight);
        // At least a point: a zero minimum would count as none.
        setMinimumSize(1, 1);
        setMaximumSize(natural_);
        updateGeometry();
        render();
    }
    // The full size, not QLabel's own hint, which follows the pixmap now set: a picture once
    // narrowed would then never ask for its room back.
    QSize sizeHint() const override { return natural_; }
    QSize minimumSizeHint() const override { return QSize(1, 1); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        render();
    }

private:
    void render()
    {
        if (!image_ || natural_.isEmpty()) {
            clear();
            return;
        }
        // The largest size of the picture's proportions inside the label.
        const double scale = std::min(double(width()) / natural_.width(), double(height()) / natural_.height());
        // A label of 68 x 68 for a full size of 136 x 68 gives a scale of 0.5, so 68 x 34 points.
        // The cap at 1 stops any enlargement, rounding down keeps the picture inside the label,
        // and the lower limit of 1 avoids an empty size in a very narrow row.
        const QSize points(std::max(1, int(std::floor(natural_.width() * std::min(scale, 1.0)))),
                           std::max(1, int(std::floor(natural_.height() * std::min(scale, 1.0)))));
        if (points == shown_ && !pixmap().isNull())
            return;
        shown_ = points;
        const qreal ratio = devicePixelRatioF();
        // Rendered in device pixels: 68 x 34 points at a ratio of 2 make 136 x 68 pixels, and the
        // ratio set on the pixmap turns them back into 68 x 34 points.
        QPixmap pixmap = QPixmap::fromImage(image_->render((QSizeF(points) * ratio).toSize(), Qt::white));
        pixmap.setDevicePixelRatio(ratio);
        setPixmap(pixmap);
    }

    std::optional<kit::Image> image_;
    QSize natural_;
    QSize shown_;
};

}  // namespace

OnboardingHeaderView::OnboardingHeaderView(QString deviceFguid, DeviceType deviceType, QWidget* parent)
    : QWidget(parent), deviceFguid_(std::move(deviceFguid)), deviceType_(deviceType)
{
    setObjectName("onboardingHeader");
    const OnboardingEdgeInsets insets = OnboardingLayout::contentInsets;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(insets.leading), int(insets.top), int(insets.leading), 0);
    row->setAlignment(Qt::AlignBottom);

    // Held as a QLabel pointer, since HeaderPicture is local to this source; the casts in
    // rebuild() hold only while this is the class created here.
    picture_ = new HeaderPicture(this);
    picture_->setObjectName("onboardingHeaderPicture");
    picture_->setStyleSheet("background: transparent;");
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    row->addWidget(picture_, 0, Qt::AlignBottom);

    auto* column = new QWidget(this);
    auto* texts = new QVBoxLayout(column);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    QFont titleFont = kit::font(kit::TextStyle::title);
    titleFont.setWeight(QFont::DemiBold);
    title_ = textLine(titleFont, QuivenColor(QuivenColor::Case::QuivenPurple).qColor(), column);
    modelName_ = textLine(kit::font(kit::TextStyle::headline), Qt::white, column);
    QColor secondary = Qt::white;
    secondary.setAlphaF(0.55);
    guid_ = textLine(kit::font(kit::TextStyle::subheadline), secondary, column);
    guid_->setObjectName("onboardingHeaderGuid");
    guid_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(title_);
    // The stretch pins the title to the top of the band and the name and GUID to its bottom.
    texts->addStretch(1);
    texts->addWidget(modelName_);
    texts->addWidget(guid_);
    row->addWidget(column, 0);
    row->addStretch(1);

    setFixedHeight(bandHeight + int(insets.top));
    column->setFixedHeight(bandHeight);
    rebuild();
}

void OnboardingHeaderView::setDevice(QString deviceFguid, DeviceType deviceType)
{
    if (deviceFguid == deviceFguid_ && deviceType == deviceType_)
        return;
    deviceFguid_ = std::move(deviceFguid);
    deviceType_ = deviceType;
    rebuild();
}

std::optional<QString> OnboardingHeaderView::imageName(DeviceType type)
{
    switch (type) {
    case DeviceType::dorvex: return QStringLiteral("dorvexFlat");
    case DeviceType::tessuk: return QStringLiteral("tessukFlat");
    case DeviceType::unknown: break;
    }
    return std::nullopt;
}

QString OnboardingHeaderView::title(DeviceType type)
{
    switch (type) {
    case DeviceType::dorvex: return QString::fromStdString(L10n::text("Dorvex Setup", "Dorvex Setup", ""));
    case DeviceType::tessuk: return QString::fromStdString(L10n::text("Tessuk Setup", "Tessuk Setup", ""));
    case DeviceType::unknown: break;
    }
    return QString::fromStdString(L10n::text("No Device Found", "No Device Found", ""));
}

QString OnboardingHeaderView::modelName(DeviceType type)
{
    switch (type) {
    case DeviceType::dorvex: return QString::fromStdString(L10n::text("Dorvex", "Dorvex", ""));
    case DeviceType::tessuk: return QString::fromStdString(L10n::text("Tessuk", "Tessuk", ""));
    case DeviceType::unknown: break;
    }
    return QString::fromStdString(L10n::text("No Device", "No Device", ""));
}

void OnboardingHeaderView::rebuild()
{
    title_->setText(title(deviceType_));
    modelName_->setText(modelName(deviceType_));
    guid_->setText(deviceFguid_);
    const std::optional<QString> name = imageName(deviceType_);
    std::optional<kit::Image> image = name ? kit::Image::named(*name) : std::nullopt;
    // Covers an unknown model and a name that gives no image alike. The hidden label takes no room
    // in the row, so the texts move to the leading edge.
    if (!image) {
        static_cast<HeaderPicture*>(picture_)->setImage(std::nullopt);
        picture_->hide();
        return;
    }
    static_cast<HeaderPicture*>(picture_)->setImage(std::move(image));
    picture_->show();
}

}  // namespace quiven
