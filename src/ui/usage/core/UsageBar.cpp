/*
 * Turns device and container records into the bar's pieces, then works out widths and places for
 * them. forEachBarPiece scales its pieces by a total from barTotals and hands them to a visitor
 * one at a time; barPieces is the same walk with a visitor that copies. barPieceShare and
 * barPiecePriority give the numbers for the frames that layoutBarPieces shrinks and places.
 * barPopoverFrame is separate and works on screen rectangles.
 */
#include "ui/usage/core/UsageBar.h"

#include "foundation/DisplayNames.h"
#include "ui/kit/PlatformColor.h"

#include <algorithm>
#include <map>

namespace quiven::usage {

BarTotals barTotals(const std::vector<DeviceDisplayData>& inView)
{
    std::vector<const DeviceDisplayData*> devices;
    for (const DeviceDisplayData& d : inView)
        devices.push_back(&d);
    return barTotals(devices);
}

BarTotals barTotals(const std::vector<const DeviceDisplayData*>& inView)
{
    BarTotals totals;
    for (const DeviceDisplayData* d : inView) {
        if (!d->deviceSpace)
            continue;
        const LogSpace& s = *d->deviceSpace;
        if (!s.size || !s.other || !s.parity)
            continue;
        totals.capacity += *s.size - *s.other;
        totals.parity += *s.parity;
    }
    return totals;
}

void forEachBarPiece(const std::vector<DeviceDisplayData>& displayOrder,
                     const std::optional<std::vector<ContainerDisplayData>>& containerOrder,
                     const std::optional<std::string>& currentlyDisplayed, const BarTexts& texts,
                     const std::function<bool(const BarPieceRef&)>& visit)
{
    if (!currentlyDisplayed || !containerOrder)
        return;
    const bool all = *currentlyDisplayed == invalidGUID();
    const BarTotals totals = barTotals(devicesInViewOf(displayOrder, currentlyDisplayed));
    // With size 1000, other 100 and parity 200, one device gives a total of 900 with a parity
    // piece of 200. All Containers gives 700 and a parity piece of size 0, which is still visited,
    // so parity comes first in both cases.
    const int64_t total = all ? totals.capacity - totals.parity : totals.capacity;
    // barPieceShare divides by this total.
    if (total == 0)
        return;
    static const std::string none;
    const std::vector<QColor> parityColors{kit::parityGradientDark(), kit::parityGradientLight()};
    if (!visit(BarPieceRef{BarPieceKind::parity, texts.parityName, false, none, -1, 1.0f, all ? 0 : totals.parity,
                           total, parityColors, nullptr, nullptr}))
        return;

    const bool deviceLines = displayOrder.size() >= 2;
    // Runs on across devices and is shared by container and free pieces, so it numbers the chained
    // pieces without gaps.
    int index = 0;
    std::vector<const ContainerDisplayData*> own;
    for (const DeviceDisplayData& device : displayOrder) {
        own.clear();
        // Gathered in list order, which the stable sort below keeps for equal sizes.
        for (const ContainerDisplayData& c : *containerOrder)
            if (c.device.deviceGUID == device.deviceGUID)
                own.push_back(&c);
        std::stable_sort(own.begin(), own.end(), [](auto* a, auto* b) { return a->size > b->size; });
        for (const ContainerDisplayData* c : own)
            if (!visit(BarPieceRef{BarPieceKind::container, c->name, c->readOnly, c->nguid, index++, 1.0f, c->size, total,
                                   c->colorGradient, nullptr, deviceLines ? &device.deviceName : nullptr}))
                return;
        if (all && device.deviceSpace && device.deviceSpace->free)
            if (!visit(BarPieceRef{BarPieceKind::free, device.deviceName, false, device.deviceGUID, index++, 0.5f,
                                   *device.deviceSpace->free, total, device.deviceGradient, &texts.freeSuffix, nullptr}))
                return;
    }
}

std::vector<BarPieceSpec> barPieces(const std::vector<DeviceDisplayData>& displayOrder,
                                    const std::optional<std::vector<ContainerDisplayData>>& containerOrder,
                                    const std::optional<std::string>& currentlyDisplayed, const BarTexts& texts)
{
    std::vector<BarPieceSpec> pieces;
    forEachBarPiece(displayOrder, containerOrder, currentlyDisplayed, texts, [&](const BarPieceRef& p) {
        BarPieceSpec& piece = pieces.emplace_back();
        piece.kind = p.kind;
        piece.name = p.name;
        piece.readOnly = p.readOnly;
        piece.nguid = p.nguid;
        piece.index = p.index;
        piece.opacity = p.opacity;
        piece.size = p.size;
        piece.total = p.total;
        piece.colors = p.colors;
        if (p.sizeSuffix)
            piece.sizeSuffix = *p.sizeSuffix;
        if (p.deviceName)
            piece.deviceName = *p.deviceName;
        return true;
    });
    return pieces;
}

double barPieceShare(int64_t size, int64_t total)
{
    if (size == 0)
        return 0;
    // The floor means shares can add up to more than 1: 1 of 1000 gets 0.01, not 0.001.
    // layoutBarPieces takes up the excess.
    return std::max(double(size) / double(total), minBarPieceWidth);
}

int barPiecePriority(double share, int index)
{
    // Exact comparison works because std::max returns the constant itself when the floor applies.
    if (share == minBarPieceWidth)
        return 1000;
    return index < 0 ? 750 : 250;
}

std::string barPieceNameLine(const std::string& name, bool readOnly, const std::string& readOnlySuffix)
{
    return readOnly ? name + " (" + readOnlySuffix + ")" : name;
}

// With a bar of 100, chained pieces of 60 and 60 and a parity piece of 30, the shortfall is 50.
// Priority 250 holds 120 and keeps 70/120 of it, so the chained pieces become 35 each at x 0 and
// 35, and parity stays 30 wide at x 70.
std::vector<BarRect> layoutBarPieces(const std::vector<BarPieceFrame>& pieces, double barWidth)
{
    barWidth = std::max(0.0, barWidth);
    std::vector<double> widths;
    double needed = 0;
    for (const BarPieceFrame& p : pieces) {
        widths.push_back(std::max(0.0, p.width));
        needed += widths.back();
    }
    // The lowest priority gives way first, each of its pieces in proportion to its width.
    double shortfall = needed - barWidth;
    if (shortfall > 0) {
        std::map<int, double> byPriority;
        for (size_t i = 0; i < pieces.size(); ++i)
            byPriority[pieces[i].priority] += widths[i];
        // std::map iterates its keys in ascending order, which is what makes the lowest priority
        // give way first.
        for (const auto& [priority, sum] : byPriority) {
            // A group of zero width has nothing to give and would make the division below 0/0.
            if (shortfall <= 0 || sum <= 0)
                continue;
            const double give = std::min(shortfall, sum);
            const double keep = (sum - give) / sum;
            for (size_t i = 0; i < pieces.size(); ++i)
                if (pieces[i].priority == priority)
                    widths[i] *= keep;
            shortfall -= give;
        }
    }
    std::vector<BarRect> rects;
    double x = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Placed from the right end without advancing x, so it leaves no gap in the chain.
        if (pieces[i].trailing) {
            rects.push_back({barWidth - widths[i], widths[i]});
            continue;
        }
        rects.push_back({x, widths[i]});
        x += widths[i];
    }
    return rects;
}

QRect barPopoverFrame(const QRect& piece, const QSize& size, const QRect& available, int gap)
{
    // QRect's edges are inclusive, hence the 1s here and below: for a width of 21 the frame starts
    // 10 left of the centre and ends 10 right of it.
    QRect frame(QPoint(piece.center().x() - (size.width() - 1) / 2, piece.top() - gap - size.height()), size);
    if (frame.top() < available.top())
        frame.moveTop(piece.bottom() + 1 + gap);
    // std::clamp needs its upper bound not below its lower one. The inner max ensures that when
    // the pop-over is larger than the available area, which then pins it to the left or top edge.
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return frame;
}

}  // namespace quiven::usage
