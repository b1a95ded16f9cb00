// Grids into the layout service's renderer and pictures out of it: one grid rendered for a
// preview, a whole layout loaded for the editor, a state redrawn, and the editor's in-place widget
// edits. Every grid text is folded before the renderer sees it, because the label's fonts carry
// no accented letters.
#include "label/service/EPDLayoutService.h"

#include "driver/doc_json.h"
#include "labelengine/epd_doc.h"
#include "labelengine/epd_pgm.h"
#include "label/service/EPDLog.h"
#include "label/service/WidgetInfoTracker.h"
#include "platform/dispatch/Dispatch.h"

#include <QtCore/QString>

#include <algorithm>
#include <regex>

namespace quiven {

namespace {

// A "text" key written tight against its value; the lazy capture ends at the first quote, so an
// escaped quote ends it too.
const std::regex& textValuePattern()
{
    static const std::regex pattern(R"re("text":"(.*?)")re");
    return pattern;
}

}  // namespace

std::string EPDLayoutService::foldText(std::string_view text)
{
    // Plain ASCII has nothing to fold, and its bytes stay exactly as they were.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    const QString decomposed = QString::fromUtf8(text).normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    return folded.normalized(QString::NormalizationForm_C).toStdString();
}

std::string EPDLayoutService::foldTextValues(const std::string& json)
{
    std::vector<std::pair<size_t, size_t>> captures;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), textValuePattern()); it != std::sregex_iterator(); ++it)
        captures.emplace_back(size_t(it->position(1)), size_t(it->length(1)));
    std::string out = json;
    // Last to first: a replacement of another length never moves a range still to come.
    for (auto it = captures.rbegin(); it != captures.rend(); ++it)
        out.replace(it->first, it->second, foldText(std::string_view(json).substr(it->first, it->second)));
    return out;
}

std::optional<EPDLayoutService::Bytes> EPDLayoutService::render(const EPDGrid& grid)
{
    platform::dispatch::Queue::main().assertCurrent();
    if (!grid.layout || !ed_)
        return std::nullopt;
    epd_stop(ed_);
    freeGrid(grid.gridID);
    loadGrid(grid.gridID, foldTextValues(*grid.layout));
    epd_start(ed_);
    return redraw(grid.gridID);
}

std::optional<EPDLayoutService::Bytes> EPDLayoutService::redraw(EPDGridID gridID)
{
    platform::dispatch::Queue::main().assertCurrent();
    if (!ed_)
        return std::nullopt;
    const uint32_t n = rawValue(gridID);
    epd_show_only_grid(ed_, n);
    epd_draw_grid(ed_, n);
    // Asked for its size first, so the picture is written once into a buffer of exactly that size.
    Bytes picture(epd_pgm_export(ed_->ed_dst_pm, nullptr, 0));
    epd_pgm_export(ed_->ed_dst_pm, picture.data(), picture.size());
    return picture;
}

void EPDLayoutService::loadLayout(const EPDLayout& layout)
{
    platform::dispatch::Queue::main().assertCurrent();
    if (!ed_)
        return;
    epd_stop(ed_);
    currentLayoutName_ = layout.name;
    for (const auto& grid : layout.grids)
        freeGrid(grid->gridID);
    for (const auto& grid : layout.grids)
        if (grid->layout)
            loadGrid(grid->gridID, foldTextValues(*grid->layout));
    epd_start(ed_);
}

void EPDLayoutService::clearGrids()
{
    platform::dispatch::Queue::main().assertCurrent();
    if (!ed_)
        return;
    epd_stop(ed_);
    for (const auto& layout : layouts_)
        for (const auto& grid : layout->grids)
            freeGrid(grid->gridID);
    epd_start(ed_);
}

void EPDLayoutService::freeGrid(EPDGridID gridID)
{
    if (ed_)
        epd_free_grid(ed_, rawValue(gridID));
}

void EPDLayoutService::loadGrid(EPDGridID gridID, const std::string& json)
{
    if (!ed_)
        return;
    bson doc{};
    epd_doc_init(&doc, vmem_heap, "grid");
    // The length counts the terminator, which json_to_bson insists on.
    const int decoded = json_to_bson(&doc, json.c_str(), json.size() + 1);
    if (decoded != 0) {
        logEPDError("Error decoding grid JSON: " + std::to_string(decoded));
    } else if (const int loaded = epd_load_grid(ed_, rawValue(gridID), &doc); loaded != 0) {
        logEPDError("Error loading grid: " + std::to_string(loaded));
    }
    bson_fini(&doc);
}

template <class Change>
void EPDLayoutService::editWidget(const std::string& name, EPDGridID gridID, Change change)
{
    platform::dispatch::Queue::main().assertCurrent();
    if (!ed_)
        return;
    epd_widget* ew = epd_find_widget(ed_, rawValue(gridID), name.c_str());
    if (!ew)
        return;
    epd_update_start(ed_, ew);
    change(ew);
    // The outermost close redraws.
    epd_update_done(ed_);
}

void EPDLayoutService::setWidgetText(const std::string& text, const std::string& name, EPDGridID gridID)
{
    editWidget(name, gridID, [&](epd_widget* ew) { epd_set_widget_text(ed_, ew, text.c_str()); });
}

void EPDLayoutService::setWidgetTextInAllGrids(const std::string& text, const std::string& name)
{
    platform::dispatch::Queue::main().assertCurrent();
    if (currentLayoutName_) {
        auto layout = std::find_if(layouts_.begin(), layouts_.end(),
                                   [&](const auto& l) { return l->name == *currentLayoutName_; });
        if (layout != layouts_.end()) {
            for (const auto& grid : (*layout)->grids) {
                if (!grid->widgets || !grid->widgets->dictionaryValue())
                    continue;
                EPDJSONValue::Dictionary widgets = *grid->widgets->dictionaryValue();
                auto element = widgets.find(name);
                if (element == widgets.end() || !element->second.dictionaryValue())
                    continue;
                EPDJSONValue::Dictionary changed = *element->second.dictionaryValue();
                changed["text"] = EPDJSONValue::string(text);
                element->second = EPDJSONValue::dictionary(std::move(changed));
                grid->widgets = EPDJSONValue::dictionary(std::move(widgets));
                grid->layout = encodeEPDJSONValue(*grid->widgets);
            }
        }
    }
    for (EPDGridID state : allEPDGridIDs())
        setWidgetText(text, name, state);
}

void EPDLayoutService::setWidgetPixmap(const Bytes& data, const std::string& name, EPDGridID gridID)
{
    SimplePointerHandler copy;
    editWidget(name, gridID, [&](epd_widget* ew) {
        copy.load(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())), 1);
        if (copy.rawPointer())
            epd_set_widget_pixmap(ed_, ew, static_cast<const char*>(copy.rawPointer()), data.size());
    });
    // Only once the bracket is closed, which is when the renderer last reads it.
    copy.free();
}

void EPDLayoutService::setWidgetKind(EPDWidgetKind kind, const std::string& name, EPDGridID gridID)
{
    const std::string text(rawValue(kind));
    editWidget(name, gridID, [&](epd_widget* ew) { epd_set_widget_kind(ed_, ew, text.c_str()); });
}

void EPDLayoutService::setWidgetValue(int64_t value, const std::string& name, EPDGridID gridID)
{
    editWidget(name, gridID, [&](epd_widget* ew) { epd_set_widget_value(ed_, ew, value); });
}

void EPDLayoutService::updateWidgetSizes(EPDGridID gridID)
{
    platform::dispatch::Queue::main().assertCurrent();
    WidgetInfoTracker::shared().clearWidgetSizes(rawValue(gridID));
    if (ed_)
        epd_foreach_widget(ed_, rawValue(gridID), widgetSize, nullptr);
}

}  // namespace quiven
