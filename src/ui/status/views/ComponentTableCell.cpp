/*
 * Fills one table cell for a fan, an ssd or a port: a state glyph, a name and, if asked for, a
 * grey second label. configure() stores the content, then updateContent() picks the glyph and text
 * by kind, and layoutViews() places everything by hand. The fault button, the plain image and the
 * spinner share one spot, so the methods that change state swap their visibility. For an ssd,
 * scrub reports arrive through a subscription and either put the spinner there or run
 * updateContent() again to restore the usual glyph.
 */
#include "ui/status/views/ComponentTableCell.h"

#include "driverclient/DriverClient.h"
#include "foundation/gui/QuivenFont.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/SpinningProgressIndicator.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>

#include <algorithm>

namespace quiven {

namespace {

constexpr int kGlyphLeading = 6;
constexpr int kGlyphWidth = 15;
constexpr int kLabelGap = 4;
constexpr int kLabelTrailing = 8;

QColor named(QuivenColor::Case c) { return QuivenColor(c).qColor(); }

QSize glyphSize(const std::optional<kit::Image>& image)
{
    // A missing or empty image still gets a 15 by 15 frame, so the glyph's frame never collapses
    // to nothing.
    if (!image || image->size().isEmpty())
        return {kGlyphWidth, kGlyphWidth};
    return image->size().toSize();
}

// Cuts its text with an ellipsis when it is painted, so text() stays whole and a new width needs
// no new text.
class CellLabel : public QLabel {
public:
    explicit CellLabel(QWidget* parent) : QLabel(parent)
    {
        // Mouse events pass through to the widget below, so the label does not take clicks meant
        // for the cell.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Names are shown literally; automatic detection could read one containing tags as rich
        // text.
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The Active group is used whenever the label is enabled, so the text keeps its colour
        // when the window loses focus.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QFontMetrics metrics(font());
        painter.drawText(rect(), int(alignment()), metrics.elidedText(text(), Qt::ElideRight, width()));
    }
};

// A borderless button that draws only its image, in its tint for a template image; no icon is
// rendered ahead, as every table reload makes new cells.
class GlyphButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

    void setGlyph(std::optional<kit::Image> image, QColor tint)
    {
        image_ = std::move(image);
        tint_ = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!image_)
            return;
        QPainter painter(this);
        image_->draw(painter, QRectF(rect()), tint_);
    }

private:
    std::optional<kit::Image> image_;
    QColor tint_;
};

}  // namespace

namespace {

// Builds one kind's set. Fan and ssd glyphs are tinted by the cell, while port glyphs carry their
// own colours and add inactive and selected pictures; images not set here stay at their defaults.
ComponentImages imagesOf(ComponentKind kind)
{
    ComponentImages images;
    switch (kind) {
    case ComponentKind::fan:
    case ComponentKind::ssd:
        images.successImg = kit::Image::named(QStringLiteral("status_ok"));
        images.errorImg = kit::Image::systemSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        images.tintImgs = true;
        break;
    case ComponentKind::port:
        images.successImg = kit::Image::named(QStringLiteral("tbt-port"));
        images.errorImg = kit::Image::named(QStringLiteral("tbt-port_err"));
        images.inactiveImg = kit::Image::named(QStringLiteral("tbt-port_off"));
        images.selectedImg = kit::Image::named(QStringLiteral("tbt-port_sel"));
        images.tintImgs = false;
        break;
    }
    return images;
}

}  // namespace

// Looked up once per kind: the images are resources of the application and do not change, and
// every reload of a table makes new cells.
ComponentImages::ComponentImages(ComponentKind kind)
{
    // The kind's number is the index, so the entries must follow the order of the enumerators, and
    // a new kind needs its entry at the matching place. imagesOf() starts from a
    // default-constructed set, so it does not come back into this constructor.
    static const ComponentImages sets[] = {imagesOf(ComponentKind::fan), imagesOf(ComponentKind::ssd), imagesOf(ComponentKind::port)};
    *this = sets[int(kind)];
}

ComponentTableCell::ComponentTableCell(QWidget* parent) : TableCellView(parent) { setupViews(); }

ComponentTableCell::~ComponentTableCell() = default;

QLabel* ComponentTableCell::makeLabel(QWidget* parent) { return new CellLabel(parent); }

void ComponentTableCell::setupViews()
{
    primaryLabel_ = makeLabel(this);
    primaryLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The platform's body text: this toolkit's own default is much smaller than the values beside it.
    primaryLabel_->setFont(kit::font(kit::TextStyle::body));

    // The cell starts with the fan's success image until configure() brings the content's own set.
    const auto ok = ComponentImages(ComponentKind::fan).successImg;
    faultButton_ = new GlyphButton(this);
    faultButton_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(faultButton_, &QAbstractButton::clicked, this, [this] { faultButtonClicked(); });
    setFaultButtonImage(ok, std::nullopt);
    faultImage_ = new kit::ImageView(this);
    faultImage_->setImage(ok);

    // Made after the button and the image, so it lies above them in the stacking order;
    // layoutViews() gives it the button's frame.
    spinner_ = new kit::SpinningProgressIndicator(this);
    spinner_->hide();
    layoutViews();
}

// Keeps the image as well as handing it to the button, because layoutViews() takes the button's
// height from it. Without a tint the control text colour is used. The cast relies on setupViews()
// having made the button as a GlyphButton.
void ComponentTableCell::setFaultButtonImage(std::optional<kit::Image> image, std::optional<QColor> tint)
{
    faultButtonImage_ = std::move(image);
    faultButtonTint_ = tint;
    static_cast<GlyphButton*>(faultButton_)->setGlyph(faultButtonImage_, tint.value_or(kit::controlTextColor()));
    layoutViews();
}

// Stores all fields before updateContent(), which reads them through the members. An absent state
// becomes an empty string and so takes the path of a port that is not in PS_QRUN.
void ComponentTableCell::configure(ComponentCellContent content)
{
    componentKind_ = content.kind;
    componentImgs_ = std::move(content.images);
    dataSource_ = std::move(content.dataSource);
    fguid_ = std::move(content.fguid);
    name_ = std::move(content.name);
    hostname_ = std::move(content.hostname);
    faults_ = std::move(content.faults);
    state_ = content.state.value_or(std::string());
    hasSecondaryLabel_ = content.hasSecondaryLabel;
    secondaryLabelText_ = std::move(content.secondaryLabelText);
    if (hasSecondaryLabel_) {
        // False lets layoutViews() hold the name to its natural width, which leaves room for the
        // second label; true lets the name fill the cell.
        primaryLabelTrailingConstraint_ = false;
        setupSecondaryLabel();
    } else {
        primaryLabelTrailingConstraint_ = true;
    }
    updateContent();
    layoutViews();
}

void ComponentTableCell::setupSecondaryLabel()
{
    if (!hasSecondaryLabel_ || !primaryLabel_)
        return;
    QLabel* label = makeLabel(this);
    label->setAlignment(primaryLabel_->alignment());
    label->setText(QString::fromStdString(secondaryLabelText_.value_or(std::string())));
    // The name's size and weight, as the value of every other row; the grey tells them apart.
    label->setFont(primaryLabel_->font());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QuivenColor::lightGray().qColor());
    label->setPalette(p);
    // A child made after its parent is already visible stays hidden until it is shown explicitly.
    label->show();
    secondaryaryLabel_ = label;
    layoutViews();
}

// Only a port's picture changes with selection. Deselecting does not remember the earlier picture
// but works it out again from the stored state and faults.
void ComponentTableCell::setSelected(bool selected)
{
    if (componentKind_ == ComponentKind::port) {
        if (selected) {
            faultImage_->setImage(componentImgs_ ? componentImgs_->selectedImg : std::nullopt);
            layoutViews();
        } else {
            updatePortState(state_, faults_);
        }
    }
    isSelected_ = selected;
}

void ComponentTableCell::updateContent()
{
    if (!componentKind_)
        return;
    switch (*componentKind_) {
    case ComponentKind::fan:
    case ComponentKind::ssd:
        updateFaultState(faults_);
        setLabel(QString::fromStdString(componentDisplayName(name_)), std::nullopt);
        // Each update of an ssd asks for the subscription, including those started by a scrub
        // report; once one is held, the request returns at once.
        if (*componentKind_ == ComponentKind::ssd)
            subscribeScrubProgress(fguid_);
        return;
    case ComponentKind::port: {
        updatePortState(state_, faults_);
        const QString host = QString::fromStdString(hostname_.value_or(std::string()));
        // The tool tip carries the whole host name, since the label may cut it. Without a host
        // name the text is empty and no tip is set.
        setLabel(host, hostname_ ? std::optional<QString>(host) : std::nullopt);
        return;
    }
    }
}

// Switches between two exclusive looks: with a fault list the button shows the error image and can
// be clicked, without one the plain image shows success. The presence of the list decides, not its
// length. Either way the spinner is stopped, which is how a cell leaves the look of a running
// scrub.
void ComponentTableCell::updateFaultState(const std::optional<std::vector<FaultInfo>>& faults)
{
    if (!componentImgs_)
        return;
    const bool faulty = faults.has_value();
    const bool tint = componentImgs_->tintImgs;
    faultButton_->setEnabled(faulty);
    faultButton_->setVisible(faulty);
    setFaultButtonImage(faulty ? componentImgs_->errorImg : std::nullopt,
                        tint ? std::optional<QColor>(named(faulty ? QuivenColor::Case::Peru : QuivenColor::Case::Olive)) : std::nullopt);
    faultImage_->setEnabled(!faulty);
    faultImage_->setVisible(!faulty);
    faultImage_->setImage(faulty ? std::nullopt : componentImgs_->successImg);
    if (tint)
        faultImage_->setContentTintColor(named(QuivenColor::Case::Olive));
    spinner_->stopAnimation();
    spinner_->hide();
    layoutViews();
}

// In PS_QRUN the fault list alone decides the look. In other states the inactive look is set
// first, and a list with entries then replaces it with the fault button; an empty list leaves the
// port inactive.
void ComponentTableCell::updatePortState(const std::string& state, const std::optional<std::vector<FaultInfo>>& faults)
{
    if (!componentImgs_)
        return;
    if (state == "PS_QRUN") {
        updateFaultState(faults);
        return;
    }
    // An untinted set changes its picture to show inactivity; a tinted one keeps the picture and
    // changes the colour.
    if (componentImgs_->tintImgs)
        faultImage_->setContentTintColor(named(QuivenColor::Case::Jet));
    else
        faultImage_->setImage(componentImgs_->inactiveImg);
    faultButton_->hide();
    faultImage_->show();
    if (faults && !faults->empty())
        updateFaultState(faults);
    layoutViews();
}

// Does nothing without a live client, a GUID or a publisher; a later updateContent() then tries
// again.
void ComponentTableCell::subscribeScrubProgress(const std::optional<std::string>& fguid)
{
    auto client = dataSource_.lock();
    if (!client || !fguid || scrubProgressSubscription_)
        return;
    auto publisher = client->scrubProgressPublisherForDevice(*fguid);
    if (!publisher)
        return;
    // The pointer turns null when the cell is destroyed, so a report that comes after that is
    // dropped.
    QPointer<ComponentTableCell> self(this);
    scrubProgressSubscription_ = publisher->sink([self](const ScrubInfo& scrub) {
        if (self)
            self->handleScrubProgress(scrub);
    });
}

// Only a report of a job that is not idle and that scrubResilvers() matches to this cell's name
// brings up the spinner. Any other report restores the glyph from the stored faults.
void ComponentTableCell::handleScrubProgress(const ScrubInfo& scrub)
{
    if (!scrub.state || *scrub.state == JobState::idle || !scrubResilvers(scrub, name_)) {
        updateContent();
        return;
    }
    faultButton_->setEnabled(false);
    faultButton_->hide();
    // The image goes but the tint is passed back in, so faultButtonTint_ keeps its value while the
    // spinner shows.
    setFaultButtonImage(std::nullopt, faultButtonTint_);
    faultImage_->hide();
    faultImage_->setImage(std::nullopt);
    spinner_->startAnimation();
    spinner_->show();
}

void ComponentTableCell::setLabel(const QString& text, const std::optional<QString>& toolTip)
{
    if (!primaryLabel_)
        return;
    primaryLabel_->setText(text);
    primaryLabel_->setToolTip(toolTip.value_or(QString()));
    // The name's width may depend on its text, and the second label's place depends on that width.
    layoutViews();
}

// A click is passed on only when faults, GUID and delegate are all present.
void ComponentTableCell::faultButtonClicked()
{
    if (faults_ && fguid_ && delegate)
        delegate->componentFaultClicked(*faults_, *fguid_);
}

void ComponentTableCell::resizeEvent(QResizeEvent* event)
{
    TableCellView::resizeEvent(event);
    layoutViews();
}

// The frames the cell's constraints give: the glyphs 6 pt in and centred in the cell's height,
// the fault button 15 pt wide and as high as its image, the spinner over the fault button, the
// label 4 pt after the button and 8 pt before the trailing edge, or at its natural width with
// the secondary label 4 pt after it on the same baseline.
void ComponentTableCell::layoutViews()
{
    // setupViews() gets here through setFaultButtonImage() before the image view and the spinner
    // are made.
    if (!primaryLabel_ || !faultButton_ || !faultImage_ || !spinner_)
        return;
    const int h = height();
    const QSize buttonImage = glyphSize(faultButtonImage_);
    const QRect button(kGlyphLeading, (h - buttonImage.height()) / 2, kGlyphWidth, buttonImage.height());
    faultButton_->setGeometry(button);
    const QSize imageSize = glyphSize(faultImage_->image());
    faultImage_->setGeometry(kGlyphLeading, (h - imageSize.height()) / 2, imageSize.width(), imageSize.height());
    spinner_->setGeometry(button);
    // QRect::right() is the last pixel inside, hence the 1: the button covers 6 to 20, so the
    // label starts at 21 + 4 = 25.
    const int labelX = button.right() + 1 + kLabelGap;
    const int labelHeight = QFontMetrics(primaryLabel_->font()).height() + 2;
    const int natural = QFontMetrics(primaryLabel_->font()).horizontalAdvance(primaryLabel_->text()) + 6;
    // A cell 200 wide leaves 200 - 8 - 25 = 167. A name 60 wide followed by a second label gets
    // 66, and that label starts at 25 + 66 + 4 = 95. A lone name 170 wide gets 170, as up to 175
    // is free without the margin.
    int labelWidth = std::max(0, width() - kLabelTrailing - labelX);
    if (!primaryLabelTrailingConstraint_)
        labelWidth = std::min(labelWidth, natural);
    else if (natural - 6 > labelWidth)
        // The system face here is wider than the one the columns were measured for: a name that
        // just misses its room takes the cell's trailing margin rather than lose its last letter.
        labelWidth = std::min(natural - 6, std::max(0, width() - labelX));
    primaryLabel_->setGeometry(labelX, (h - labelHeight) / 2, labelWidth, labelHeight);
    if (secondaryaryLabel_) {
        const QFontMetrics primary(primaryLabel_->font());
        const QFontMetrics secondary(secondaryaryLabel_->font());
        // Both labels centre their text in a frame 2 higher than the font. With a cell height of
        // 24, font height 16 and ascent 12, the baseline is 3 + 1 + 12 = 16, and a second label in
        // the same font gets y = 16 - 13 = 3.
        const int baseline = (h - labelHeight) / 2 + (labelHeight - primary.height()) / 2 + primary.ascent();
        const int secondaryHeight = secondary.height() + 2;
        const int x = labelX + labelWidth + kLabelGap;
        const int y = baseline - ((secondaryHeight - secondary.height()) / 2 + secondary.ascent());
        secondaryaryLabel_->setGeometry(x, y, std::max(0, width() - x), secondaryHeight);
    }
}

}  // namespace quiven
