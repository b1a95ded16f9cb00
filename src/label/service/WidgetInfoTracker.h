// The sizes the renderer measured for the named widgets of each grid, for the label editor to
// lay its controls over the rendered picture. One table for the process: the renderer's walk
// feeds it through widgetSizeReporter (by way of the main queue), the layout service clears a
// grid before measuring it again, and the editor awaits a lookup. The table is guarded by its own
// serial queue; none of its operations may be called from a block running on that queue.
#pragma once

#include <QCoroTask>

#include "platform/dispatch/Dispatch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct epd;
struct epd_widget;

namespace quiven {

struct WidgetSize {
    double width = 0;
    double height = 0;
    bool operator==(const WidgetSize&) const = default;
};

struct WidgetInfo {
    uint32_t gridId;  // the renderer's grid number (0 idle, 1 lock, 2 busy, 3 lost)
    std::string name;
    WidgetSize size;  // in label pixels
    bool operator==(const WidgetInfo&) const = default;
};

class WidgetInfoTracker {
public:
    // Made on first use, never released.
    static WidgetInfoTracker& shared();

    // Appends an entry and returns once it is in the table. Entries are never merged: a lookup
    // takes the first one of a grid and name.
    void recordWidgetSize(const std::string& name, uint32_t gridId, WidgetSize size);
    // The size of the first entry of exactly that name (case-sensitive) in that grid; none when
    // there is none. Resumes on the awaiting thread.
    QCoro::Task<std::optional<WidgetSize>> getWidgetSize(std::string name, uint32_t gridId);
    // Without a grid number empties the table; with one removes that grid's entries and keeps
    // the others in their order.
    void clearWidgetSizes(std::optional<uint32_t> gridId);

    // A copy of the table, in order.
    std::vector<WidgetInfo> widgetsSizes() const;

private:
    WidgetInfoTracker();

    platform::dispatch::Queue queue_;
    std::vector<WidgetInfo> widgetsSizes_;
};

// The renderer's widget visit (epd_foreach_widget) that reports one widget's name, grid and
// geometry to the shared tracker: it posts the recording to the main queue and returns at once.
// A missing widget logs "Widget ptr is nil", a widget without a name "Widget name pointer is nil
// or invalid"; neither is recorded. The renderer instance and the argument are not used.
void widgetSizeReporter(epd* ed, epd_widget* ew, void* arg);

}  // namespace quiven
