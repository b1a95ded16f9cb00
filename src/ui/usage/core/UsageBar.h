// The usage bar's model: which pieces a build makes (parity, one per container, one free piece per
// device in All Containers), how wide each may be, and where the pieces go in a bar of a given
// width. Free of widgets; the controller turns the pieces into views and places them here.
//
// Placement follows the bar's rules: container and free pieces are chained from the left edge in
// build order, the parity piece keeps to the right end, no piece is wider than its width at the
// last build, and when the pieces do not fit, the ones of lower priority give way first (250:
// container and free pieces, 750: parity; 1000: a piece drawn at the least share keeps its width).
#pragma once

#include "ui/usage/core/UsageDisplayData.h"

#include <QtCore/QRect>
#include <QtGui/QColor>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quiven::usage {

// The least share of the bar's width a piece of some size gets: 1 %, not one point.
inline constexpr double minBarPieceWidth = 0.01;

struct BarTotals {
    int64_t capacity = 0;
    int64_t parity = 0;

    bool operator==(const BarTotals&) const = default;
};
// The usable capacity (size − other) and the parity of the devices in view that report all three;
// the others add nothing.
BarTotals barTotals(const std::vector<DeviceDisplayData>& inView);
BarTotals barTotals(const std::vector<const DeviceDisplayData*>& inView);

enum class BarPieceKind { parity, container, free };

// One piece as a build makes it.
struct BarPieceSpec {
    BarPieceKind kind = BarPieceKind::container;
    std::string name;
    bool readOnly = false;
    // The container's GUID; the device's for a free piece; empty for parity.
    std::string nguid;
    // The place among the chained pieces; −1 for the parity piece at the right end.
    int index = 0;
    float opacity = 1.0f;
    int64_t size = 0;
    int64_t total = 0;
    std::vector<QColor> colors;
    std::optional<std::string> sizeSuffix;
    std::optional<std::string> deviceName;
};

// The texts a build puts on its pieces, localised by the caller.
struct BarTexts {
    std::string parityName;  // "Parity"
    std::string freeSuffix;  // "free"
};

// One piece as a build makes it, read in place: its texts and colours are the records' own
// (or the texts'), valid while those live. A spec is its copy.
struct BarPieceRef {
    BarPieceKind kind;
    const std::string& name;
    bool readOnly;
    const std::string& nguid;
    int index;
    float opacity;
    int64_t size;
    int64_t total;
    const std::vector<QColor>& colors;
    const std::string* sizeSuffix;  // null for none
    const std::string* deviceName;  // null for none
};

// The pieces a build makes, in build order (parity first, then each device's containers, largest
// first with equal sizes in table order, then in All Containers its free piece). None without a
// displayed choice, without a list or for a total of 0. visit returns false to stop early: a
// check against the pieces on show needs no copies and no more than the first difference.
void forEachBarPiece(const std::vector<DeviceDisplayData>& displayOrder,
                     const std::optional<std::vector<ContainerDisplayData>>& containerOrder,
                     const std::optional<std::string>& currentlyDisplayed, const BarTexts& texts,
                     const std::function<bool(const BarPieceRef&)>& visit);
// The same pieces, copied.
std::vector<BarPieceSpec> barPieces(const std::vector<DeviceDisplayData>& displayOrder,
                                    const std::optional<std::vector<ContainerDisplayData>>& containerOrder,
                                    const std::optional<std::string>& currentlyDisplayed, const BarTexts& texts);

// The piece's share of the bar: 0 for size 0, else size ÷ total but at least minBarPieceWidth.
double barPieceShare(int64_t size, int64_t total);
// The priority of the piece's width: 1000 at exactly the least share, else 750 for the trailing
// piece (negative index) and 250 for the chained ones.
int barPiecePriority(double share, int index);
// The pop-over's name line: "Media (Read-Only)" for a read-only container, else the name.
std::string barPieceNameLine(const std::string& name, bool readOnly, const std::string& readOnlySuffix);

// One placed piece as the layout sees it: its width at the last build (share × the bar's width
// then), its priority, and whether it keeps to the right end.
struct BarPieceFrame {
    double width = 0;
    int priority = 250;
    bool trailing = false;
};
struct BarRect {
    double x = 0;
    double width = 0;

    bool operator==(const BarRect&) const = default;
};
// Where the pieces go in a bar `barWidth` wide, in the order given (the bar's order: chained
// pieces left to right, the trailing one last). A shortfall is shared in proportion to the
// widths among the pieces of the lowest priority that still has width to give.
std::vector<BarRect> layoutBarPieces(const std::vector<BarPieceFrame>& pieces, double barWidth);

// Where a piece's pop-over of that size goes on the screen: centred above the piece, `gap` away
// from its top edge; below it when the screen has no room above; moved the least that keeps it
// on the screen's available area. All in global coordinates.
QRect barPopoverFrame(const QRect& piece, const QSize& size, const QRect& available, int gap);

}  // namespace quiven::usage
