// The usage bar: its pieces built from the devices and containers in view, placed in the bar,
// their pop-overs kept closed while a sheet is shown, and the free-space line under it.
#include "ui/usage/UsageController.h"

#include "foundation/L10n.h"
#include "foundation/host/AppLog.h"
#include "ui/kit/core/ByteCountText.h"
#include "ui/usage/BarPiece.h"

#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

namespace quiven {

namespace {

void barLog(const std::string& line) { appLog().log("UsageController: " + line); }

}  // namespace

void UsageController::updateBarPiecePopovers()
{
    for (const auto& piece : barChartPieces_)
        piece->setUsagePopoverDisabled(isDisplayingModalWindow_);
}

std::vector<BarPieceController*> UsageController::barChartPieces() const
{
    std::vector<BarPieceController*> pieces;
    for (const auto& piece : barChartPieces_)
        pieces.push_back(piece.get());
    return pieces;
}

std::pair<int64_t, int64_t> UsageController::barTotals() const
{
    const usage::BarTotals totals = usage::barTotals(usage::devicesInViewOf(displayOrder, currentlyDisplayed));
    return {totals.capacity, totals.parity};
}

void UsageController::rebuildBar()
{
    barCurrent_ = false;
    // Every piece goes, its pop-over closed first.
    for (const auto& piece : barChartPieces_) {
        piece->closePopover();
        piece->removeView();
    }
    barChartPieces_.clear();
    barFrames_.clear();
    updateBarPiecePopovers();
    barBuilding_ = true;
    for (const usage::BarPieceSpec& p : usage::barPieces(displayOrder, containerOrder, currentlyDisplayed, barTexts))
        addBarPiece(p.name, p.readOnly, p.nguid, p.index, p.opacity, p.size, p.total, p.colors, p.sizeSuffix, p.deviceName);
    barBuilding_ = false;
    // Every piece's place depends on all the others, so they are placed together, once, and
    // shown only then: none is seen at a place of the half-built bar.
    layoutBarPieces();
    for (const auto& piece : barChartPieces_)
        if (BarPiece* view = piece->barPiece())
            view->show();
}

bool UsageController::barNeedsRebuild() const
{
    if (!containerOrder)
        return false;
    // What a build would make now, against what the bar holds: the same pieces, each with the
    // same name line and read-only flag. An empty bar that a build would leave empty stays.
    // Read in place and stopped at the first difference: a refresh makes this check every time.
    const size_t count = barChartPieces_.size();
    std::vector<bool> matched(count, false);
    size_t k = 0;
    bool differs = false;
    usage::forEachBarPiece(displayOrder, containerOrder, currentlyDisplayed, barTexts, [&](const usage::BarPieceRef& p) {
        if (k >= count) {
            differs = true;
            return false;
        }
        // A build puts the parity piece last and the others in build order before it, so the
        // piece at that place is tried first.
        const size_t place = k == 0 ? count - 1 : k - 1;
        ++k;
        size_t found = count;
        auto isIt = [&](size_t i) {
            const BarPiece* view = barChartPieces_[i]->barPiece();
            return !matched[i] && view && view->nguid() == p.nguid;
        };
        if (isIt(place))
            found = place;
        for (size_t i = 0; found == count && i < count; ++i)
            if (isIt(i))
                found = i;
        if (found == count) {
            differs = true;
            return false;
        }
        const BarPieceController& piece = *barChartPieces_[found];
        if (piece.readOnly() != p.readOnly ||
            (p.readOnly ? piece.nameLine() != usage::barPieceNameLine(p.name, true, readOnlySuffix) : piece.nameLine() != p.name)) {
            differs = true;
            return false;
        }
        matched[found] = true;
        return true;
    });
    return differs || k != count;
}

void UsageController::addBarPiece(const std::string& name, bool readOnly, const std::string& nguid, int index,
                                  float opacity, int64_t size, int64_t total, const std::vector<QColor>& colors,
                                  const std::optional<std::string>& sizeSuffix, const std::optional<std::string>& deviceName)
{
    const double share = usage::barPieceShare(size, total);
    const double width = share * barChart->width();
    std::string sizeText = byteCountText(size);
    if (sizeSuffix)
        sizeText += " " + *sizeSuffix;
    auto controller = std::make_unique<BarPieceController>(name, sizeText, readOnly, deviceName);
    BarPieceController* added = controller.get();
    BarPiece* piece = controller->view();
    piece->setParent(barChart);
    piece->configure(name, nguid, BarPieceLayer{colors, opacity, 0}, this);
    piece->setObjectName(QStringLiteral("barPiece"));
    // The chained pieces go in at their index, the trailing one at the end.
    const usage::BarPieceFrame frame{width, usage::barPiecePriority(share, index), index < 0};
    if (index >= 0 && !barChartPieces_.empty()) {
        const size_t at = std::min(size_t(index), barChartPieces_.size() - 1);
        barChartPieces_.insert(barChartPieces_.begin() + std::ptrdiff_t(at), std::move(controller));
        barFrames_.insert(barFrames_.begin() + std::ptrdiff_t(at), frame);
    } else {
        barChartPieces_.push_back(std::move(controller));
        barFrames_.push_back(frame);
    }
    // The pieces already in the bar have the current setting; the new one takes it too.
    added->setUsagePopoverDisabled(isDisplayingModalWindow_);
    if (barBuilding_)
        return;
    layoutBarPieces();
    piece->show();
}

// The pieces keep the widths of their build; only their places follow the bar's width.
void UsageController::layoutBarPieces()
{
    const auto rects = usage::layoutBarPieces(barFrames_, barChart->width());
    for (size_t i = 0; i < rects.size() && i < barChartPieces_.size(); ++i) {
        BarPiece* piece = barChartPieces_[i]->barPiece();
        if (!piece)
            continue;
        const int left = int(std::lround(rects[i].x));
        const int right = int(std::lround(rects[i].x + rects[i].width));
        piece->setGeometry(left, 0, right - left, barChart->height());
    }
}

void UsageController::closeBarPopovers()
{
    for (const auto& piece : barChartPieces_)
        piece->closePopover();
}

void UsageController::updateFreeSpace()
{
    const auto inView = usage::devicesInViewOf(displayOrder, currentlyDisplayed);
    if (!currentlyDisplayed || inView.empty()) {
        freeSpaceLabel->hide();
        return;
    }
    int64_t free = 0;
    int64_t size = 0;
    for (const DeviceDisplayData* d : inView) {
        if (!d->deviceSpace || !d->deviceSpace->free || !d->deviceSpace->size) {
            barLog("updateFreeSpace: no device space info with fguid " + d->deviceGUID);
            freeSpaceLabel->hide();
            return;
        }
        free += *d->deviceSpace->free;
        size += *d->deviceSpace->size;
    }
    freeSpaceLabel->setText(QString::fromStdString(
        L10n::text("USAGE_BYTES_FREE", "%@ of %@ free", "bytes free", {byteCountText(free), byteCountText(size)})));
    freeSpaceLabel->show();
}

}  // namespace quiven
