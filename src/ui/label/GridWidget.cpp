/*
 * Turns a grid's JSON into placed overlay widgets. loadWidgets starts a coroutine that asks the
 * renderer to measure, yields once to the main queue, then walks the members, reading each size
 * from the tracker, resolving positions through number and turning them into a layer origin with
 * elementOrigin. Widgets are added one at a time with suspensions in between, so callers can see a
 * partly filled tree while loadsRunning is above zero. The arithmetic helpers saturate because
 * positions come straight from JSON and may be any 64-bit value.
 */
#include "ui/label/GridWidget.h"

#include "label/service/EPDJSONFiles.h"
#include "label/service/EPDLayoutService.h"
#include "label/service/WidgetInfoTracker.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/label/ElementWidget.h"
#include "ui/label/WidgetProvider.h"

#include <QCoroTask>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>

namespace quiven {

namespace {

using Int = int64_t;
constexpr Int kIntMax = std::numeric_limits<Int>::max();
constexpr Int kIntMin = std::numeric_limits<Int>::min();

// The sign of b tells which end was passed: subtracting a negative number can only overflow
// upwards, subtracting a positive one only downwards.
Int saturatingSub(Int a, Int b)
{
    Int r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? kIntMax : kIntMin;
    return r;
}

// Toward zero; beyond the range the nearest end, and not a number 0.
Int saturatingInteger(double v)
{
    if (std::isnan(v))
        return 0;
    // As a double this literal rounds up to 2^63, one more than the largest Int, so the test must
    // include equality: casting 2^63 itself would be undefined.
    if (v >= 9223372036854775807.0)
        return kIntMax;
    if (v <= -9223372036854775808.0)
        return kIntMin;
    return static_cast<Int>(v);
}

// A NaN, infinite or negative extent becomes 0, which keeps it out of the frames and of the clamp
// bounds in elementOrigin.
double finiteOrZero(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// The renderer's walk posts each measured size to the main queue; resuming through the same
// queue afterwards finds them all in the tracker.
struct AfterQueuedMainBlocks {
    // Forces a suspension every time; going on directly would read the tracker before the queued
    // sizes are stored.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        platform::dispatch::Queue::main().async([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace

GridWidget::GridWidget(QWidget* parent, std::shared_ptr<EPDLayoutService> epdLayoutService, EPDGridID gridID,
                       std::shared_ptr<WidgetProvider> widgetProvider)
    : Widget(parent, std::move(widgetProvider)), epdLayoutService_(std::move(epdLayoutService)), gridID_(gridID)
{
}

bool GridWidget::hasPresentedPopover() const
{
    for (const auto& child : children())
        if (auto* element = dynamic_cast<const ElementWidget*>(child.get()); element && element->popoverIsPresented())
            return true;
    return false;
}

void GridWidget::loadWidgets(const EPDJSONValue& widgets)
{
    const auto* members = widgets.dictionaryValue();
    if (!widgetProvider() || !members)
        return;
    std::optional<EPDJSONValue> decl;
    if (auto it = members->find("decl"); it != members->end())
        decl = it->second;
    // Raised before the task starts, so the count already includes this load when loadWidgets
    // returns.
    ++loadsRunning_;
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would stay in the lambda object, which is gone once loadWidgets returns and
    // the task is still suspended.
    auto fill = [](std::shared_ptr<GridWidget> self, EPDJSONValue::Dictionary members,
                   std::optional<EPDJSONValue> decl) -> QCoro::Task<void> {
        // Has to come before the wait below, which lets the sizes posted by this call land first.
        if (self->epdLayoutService_)
            self->epdLayoutService_->updateWidgetSizes(self->gridID_);
        AfterQueuedMainBlocks measured;
        co_await measured;
        const EPDJSONValue* localDecl = decl ? &*decl : nullptr;
        for (const auto& [name, value] : members) {
            const auto* element = value.dictionaryValue();
            // Members that are not dictionaries are skipped, and so are those without a known
            // kind, which a declarations block normally lacks.
            if (!element)
                continue;
            const auto kindMember = element->find("kind");
            const std::string* kindText = kindMember != element->end() ? kindMember->second.stringValue() : nullptr;
            const auto kind = epdWidgetKind(kindText ? *kindText : std::string());
            if (!kind)
                continue;
            auto widget = self->widgetProvider()->makeWidget(*kind, name, value, *self);
            // A read-only element gets a widget but a hidden one; a missing or non-boolean "ro"
            // leaves the visibility alone.
            if (auto ro = element->find("ro"); ro != element->end())
                if (auto readOnly = ro->second.boolValue())
                    widget->setVisible(!*readOnly);
            auto lookup = WidgetInfoTracker::shared().getWidgetSize(name, rawValue(self->gridID_));
            // Sizes are awaited one by one, so the widgets join the tree in dictionary order. An
            // element without a measured size is placed with size 0 by 0.
            const std::optional<WidgetSize> size = co_await std::move(lookup);
            const QSizeF widgetSize = size ? QSizeF(size->width, size->height) : QSizeF(0, 0);
            const Int top = self->number("top", value, localDecl).value_or(0);
            // These stay optional because absent differs from 0: a "left" of 0 pins the element to
            // the left edge, while a missing one lets "right" decide.
            const auto left = self->number("left", value, localDecl);
            const auto right = self->number("right", value, localDecl);
            const auto align = self->number("align", value, localDecl);
            const QPointF origin = self->elementOrigin(left, right, align, widgetSize, top);
            const QSizeF placed(finiteOrZero(widgetSize.width()), finiteOrZero(widgetSize.height()));
            widget->setFrame(QRectF(origin, placed));
            self->addChild(widget);
        }
        --self->loadsRunning_;
    };
    fill(std::static_pointer_cast<GridWidget>(shared_from_this()), *members, std::move(decl));
}

std::optional<int64_t> GridWidget::number(std::string_view key, const EPDJSONValue& element,
                                          const EPDJSONValue* decl) const
{
    const auto* members = element.dictionaryValue();
    if (!members)
        return std::nullopt;
    const auto it = members->find(std::string(key));
    if (it == members->end())
        return std::nullopt;
    // The name is looked up once and the result must itself be a number: a placeholder that
    // resolves to another placeholder is not followed further.
    if (auto variable = it->second.templateVariableName()) {
        if (!epdLayoutService_)
            return std::nullopt;
        const EPDJSONValue* resolved =
            resolveValue(*variable, decl, epdLayoutService_->propValues(), epdLayoutService_->declValues());
        return resolved ? resolved->numberValue() : std::nullopt;
    }
    return it->second.numberValue();
}

QPointF GridWidget::elementOrigin(std::optional<int64_t> left, std::optional<int64_t> right,
                                  std::optional<int64_t> align, QSizeF size, int64_t top) const
{
    const QRectF f = frame();
    const double w = finiteOrZero(size.width()), h = finiteOrZero(size.height());
    // JSON counts from the label's top edge, the layer from its bottom. With a label 128 high, a
    // top of 10 and an element 20 high, y is 128 - 10 - 20 = 98.
    const Int y = saturatingSub(saturatingSub(saturatingInteger(f.height()), top), saturatingInteger(h));
    Int x = 0;
    // Centring wins over both edges: a label 296 wide and an element 51 wide give 122.5, cut to
    // 122. Any other "align" falls through to "left", then "right", where a right of 200 and a
    // width of 50 give 150.
    if (align && *align == 0)
        x = saturatingInteger(f.width() * 0.5 - w * 0.5);
    else if (left)
        x = *left;
    else if (right)
        x = saturatingSub(*right, saturatingInteger(w));
    // Kept where the scene's coordinates stay exact: an element beyond the label's edge sits
    // just outside it.
    const auto within = [](Int v, double low, double high) {
        // The bounds are rounded outwards to whole pixels. On a label 296 wide, an element 50 wide
        // with x 10000 lands at 296 and one with x -10000 at -50, both just out of sight.
        return std::clamp(static_cast<double>(v), std::floor(low), std::ceil(high));
    };
    return QPointF(within(x, -w, f.width()), within(y, -h, f.height()));
}

}  // namespace quiven
