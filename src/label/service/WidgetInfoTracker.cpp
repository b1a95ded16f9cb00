/*
 * Collects measured widget sizes in one table and answers lookups from it. A renderer visit copies
 * what it needs out of the widget and posts it to the main queue, where a block appends the entry.
 * Reads and writes of the table run as synchronous blocks on the tracker's own queue, so they do
 * not overlap. A size can be found only after the main queue has run its posted block.
 */
#include "label/service/WidgetInfoTracker.h"

#include "foundation/logger/Logger.h"
#include "labelengine/epd_grid.h"
#include "labelengine/epd_rect.h"
#include "labelengine/epd_widget.h"

#include <algorithm>

namespace quiven {

WidgetInfoTracker::WidgetInfoTracker() : queue_("com.quiven.queue.WidgetSizeTracker") {}

WidgetInfoTracker& WidgetInfoTracker::shared()
{
    // Immortal: the main queue's blocks may still record into it while the process exits.
    static auto* tracker = new WidgetInfoTracker;
    return *tracker;
}

void WidgetInfoTracker::recordWidgetSize(const std::string& name, uint32_t gridId, WidgetSize size)
{
    queue_.sync([&] { widgetsSizes_.push_back(WidgetInfo{gridId, name, size}); });
}

QCoro::Task<std::optional<WidgetSize>> WidgetInfoTracker::getWidgetSize(std::string name, uint32_t gridId)
{
    // The coroutine holds name as a by-value parameter, so the block's reference to it stays
    // valid.
    co_return queue_.syncValue([&]() -> std::optional<WidgetSize> {
        const auto it = std::find_if(widgetsSizes_.begin(), widgetsSizes_.end(), [&](const WidgetInfo& info) {
            return info.gridId == gridId && info.name == name;
        });
        if (it == widgetsSizes_.end())
            return std::nullopt;
        return it->size;
    });
}

void WidgetInfoTracker::clearWidgetSizes(std::optional<uint32_t> gridId)
{
    queue_.sync([&] {
        if (!gridId)
            widgetsSizes_.clear();
        else
            std::erase_if(widgetsSizes_, [&](const WidgetInfo& info) { return info.gridId == *gridId; });
    });
}

std::vector<WidgetInfo> WidgetInfoTracker::widgetsSizes() const
{
    return queue_.syncValue([&] { return widgetsSizes_; });
}

void widgetSizeReporter(epd* /*ed*/, epd_widget* ew, void* /*arg*/)
{
    if (!ew) {
        Logger::shared().logError("Widget ptr is nil", LogCategory::epd);
        return;
    }
    const epd_widget widget = *ew;
    // The grid is checked along with the name because eg_grid is read through it below; a widget
    // without a grid logs the same message.
    if (!widget.ew_name || widget.ew_name[0] == '\0' || !widget.ew_grid) {
        Logger::shared().logError("Widget name pointer is nil or invalid", LogCategory::epd);
        return;
    }
    // Copied into a string of its own, since the posted block may run after this call, when the
    // widget's name may be gone.
    std::string name(widget.ew_name);
    // Inclusive corners: a widget whose corners coincide is one pixel each way.
    const WidgetSize size{double(epd_rect_width(widget.ew_geom)), double(epd_rect_height(widget.ew_geom))};
    const uint32_t gridId = widget.ew_grid->eg_grid;
    platform::dispatch::Queue::main().async([name = std::move(name), gridId, size] {
        WidgetInfoTracker::shared().recordWidgetSize(name, gridId, size);
    });
}

}  // namespace quiven
