/*
 * Shows a row's computers as display symbols with the names in tool tips. The child views are made
 * once, in the constructors; configure() then only shows, hides and restyles them, so one cell can
 * be given a different number of names each time. Several names go to the ComputerStackView, a
 * single one uses the leading views, and none hides all three.
 */
#include "ui/status/views/QuivenTableCellComputersView.h"

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/PlatformColor.h"

namespace quiven {

namespace {

constexpr int kIconSide = 16;

std::optional<kit::Image> displaySymbol()
{
    auto image = kit::Image::systemSymbol(QStringLiteral("display"));
    // As a template the symbol takes the view's content tint, which the hover colours depend on.
    if (image)
        image->setTemplate(true);
    return image;
}

}  // namespace

void HoveredImageView::enterEvent(QEnterEvent* event)
{
    kit::ImageView::enterEvent(event);
    setContentTintColor(Qt::white);
}

void HoveredImageView::leaveEvent(QEvent* event)
{
    kit::ImageView::leaveEvent(event);
    // Must match the tint given in setupViews(), or an icon would change colour for good after its
    // first hover.
    setContentTintColor(kit::controlTextColor());
}

ComputerStackView::ComputerStackView(QWidget* parent) : StackView(parent) { setupViews(); }

void ComputerStackView::setupViews()
{
    setOrientation(Qt::Horizontal);
    setSpacing(4);
    for (int i = 0; i < kIcons; ++i) {
        auto image = displaySymbol();
        // Without the symbol imageViews_ stays empty, and configure() has nothing to loop over.
        if (!image)
            continue;
        auto* view = new HoveredImageView(this);
        view->setImage(image);
        view->setContentTintColor(kit::controlTextColor());
        view->setFixedSize(kIconSide, kIconSide);
        addView(view, Gravity::leading);
        imageViews_.push_back(view);
    }
}

void ComputerStackView::configure(const QStringList& names)
{
    const qsizetype n = names.size();
    for (size_t i = 0; i < imageViews_.size(); ++i) {
        HoveredImageView* view = imageViews_[i];
        // Spare icons are hidden, not deleted, so a longer list can show them again.
        if (qsizetype(i) >= n) {
            view->hide();
            continue;
        }
        // When names outnumber icons, the last icon stands for its own name and all that follow.
        // Were kIcons 3, the names a, b, c, d, e would give the tips "a", "b" and "c, d, e", while
        // a, b, c would give one each.
        const bool rest = n > kIcons && i + 1 == size_t(kIcons);
        view->setToolTip(kit::plainToolTip(rest ? names.mid(qsizetype(i)).join(QStringLiteral(", ")) : names[qsizetype(i)]));
        view->show();
    }
}

QuivenTableCellComputersView::QuivenTableCellComputersView(QWidget* parent)
    : QuivenTableCellStackView(parent),
      topStackView_(new ComputerStackView(this)),
      leadingImageView_(new kit::ImageView(this)),
      leadingTextField_(new kit::TextField(this))
{
    setupViews();
}

void QuivenTableCellComputersView::setupViews()
{
    if (auto image = displaySymbol()) {
        leadingImageView_->setImage(image);
        leadingImageView_->setContentTintColor(kit::controlTextColor());
    }
    leadingTextField_->setFont(kit::font(QuivenFont::regular(14)));
    leadingTextField_->setMaximumNumberOfLines(1);
    addView(topStackView_, StackView::Gravity::center);
    // A view without an image is never added to the stack; configure() makes the same test before
    // showing it.
    if (leadingImageView_->image()) {
        leadingImageView_->setFixedSize(20, 20);
        addView(leadingImageView_, StackView::Gravity::leading);
    } else {
        leadingImageView_->hide();
    }
    addView(leadingTextField_, StackView::Gravity::leading);
    // The content stack already sits 3 pt inside the cell's sides, which insets the row too.
}

void QuivenTableCellComputersView::configure(const QStringList& names)
{
    const qsizetype n = names.size();
    if (n == 0) {
        leadingImageView_->hide();
        topStackView_->hide();
        leadingTextField_->hide();
        return;
    }
    if (n == 1) {
        // Orientation, alignment and spacing are set in both branches, since the cell may last
        // have been laid out for the other case.
        setOrientation(Qt::Horizontal);
        setAlignment(Qt::AlignVCenter);
        setSpacing(2);
        topStackView_->hide();
        const QString tip = kit::plainToolTip(names.front());
        if (leadingImageView_->image()) {
            leadingImageView_->setToolTip(tip);
            leadingImageView_->show();
        }
        leadingTextField_->setFont(kit::font(QuivenFont::regular(14)));
        leadingTextField_->setTextColor(kit::controlTextColor());
        leadingTextField_->setToolTip(tip);
        leadingTextField_->show();
        return;
    }
    setOrientation(Qt::Vertical);
    setAlignment(Qt::AlignLeft);
    setSpacing(0);
    // Filled before it is shown, so icons left from an earlier list do not appear.
    topStackView_->configure(names);
    topStackView_->show();
    leadingImageView_->hide();
    leadingTextField_->hide();
}

}  // namespace quiven
