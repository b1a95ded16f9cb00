// The layout service's creation and teardown, and the loading of its layouts from the device and
// from the resources' grid folder.
#include "label/service/EPDLayoutService.h"

#include "driver/doc_json.h"
#include "driverclient/DriverClient.h"
#include "labelengine/epd_doc.h"
#include "label/service/EPDJSONFiles.h"
#include "label/service/EPDLog.h"
#include "label/service/WidgetInfoTracker.h"
#include "platform/dispatch/Dispatch.h"

#include <QtCore/QString>

#include <fmt/format.h>

#include <algorithm>

namespace quiven {

namespace {

constexpr uint16_t kLabelWidth = 240, kLabelHeight = 146;

}  // namespace

const std::array<EPDLayoutService::EPDFonts, 7>& EPDLayoutService::allFonts()
{
    static constexpr std::array<EPDFonts, 7> fonts = {EPDFonts::title, EPDFonts::subtitle, EPDFonts::body,
                                                      EPDFonts::small, EPDFonts::tiny,     EPDFonts::code,
                                                      EPDFonts::icon};
    return fonts;
}

std::optional<EPDLayoutService::EPDFonts> EPDLayoutService::font(uint32_t rawValue)
{
    if (rawValue > 6)
        return std::nullopt;
    return static_cast<EPDFonts>(rawValue);
}

std::string EPDLayoutService::resourceName(EPDFonts font)
{
    return "font." + std::to_string(static_cast<uint32_t>(font));
}

EPDLayoutService::EPDLayoutService() : widgetSize(&widgetSizeReporter), ops_(epd_null_ops)
{
    // The renderer keeps the table's address, so it is the service's own copy, which lives as
    // long as the renderer.
    ed_ = epd_create(0, nullptr, &ops_, nullptr, kLabelWidth, kLabelHeight);
}

std::shared_ptr<EPDLayoutService> EPDLayoutService::create()
{
    std::shared_ptr<EPDLayoutService> service(new EPDLayoutService());
    platform::dispatch::Queue::main().async([weak = std::weak_ptr<EPDLayoutService>(service)] {
        if (auto self = weak.lock())
            self->loadFonts();
    });
    return service;
}

EPDLayoutService::~EPDLayoutService()
{
    if (ed_) {
        epd_stop(ed_);
        epd_destroy(ed_);
        ed_ = nullptr;
    }
    // Only now that no renderer reads them.
    for (auto& [id, buffer] : epdFonts_)
        buffer.free();
    epdFonts_.clear();
}

std::vector<std::string> EPDLayoutService::layoutNames() const
{
    std::vector<std::string> names;
    for (const auto& layout : layouts_)
        names.push_back(layout->name);
    return names;
}

QCoro::Task<EPDLayoutService::Layouts> EPDLayoutService::loadLayouts(std::string fguid,
                                                                     std::shared_ptr<DriverClient> dataSource)
{
    platform::dispatch::Queue::main().assertCurrent();
    auto self = shared_from_this();
    layouts_.clear();
    // Tasks are named before they are awaited: g++ 12 mishandles temporaries of a co_await operand.
    auto declarations = loadDeviceDeclarations(fguid, dataSource);
    co_await std::move(declarations);
    Layouts bundled = bundleLayouts();
    auto deviceLayout = loadDeviceLayout(fguid, dataSource);
    std::shared_ptr<EPDLayout> device = co_await std::move(deviceLayout);
    // Last, once this device's declarations and properties are in the renderer: read earlier it
    // would give the previous device's values to every placeholder resolved from it.
    loadPropValues();
    Layouts layouts{device};
    layouts.insert(layouts.end(), bundled.begin(), bundled.end());
    layouts_ = layouts;
    co_return layouts;
}

QCoro::Task<void> EPDLayoutService::loadDeviceDeclarations(std::string fguid, std::shared_ptr<DriverClient> dataSource)
{
    platform::dispatch::Queue::main().assertCurrent();
    auto self = shared_from_this();
    auto reading = send(DeviceReadCommand(fguid, kEPDDeclarationsResourceType, 0), dataSource);
    auto read = co_await std::move(reading);
    if (!read) {
        logEPDError("Couldn't load decl from device " + fguid + ": " + read.error().localizedDescription());
        loadBundleDeclarations();
        applyDeviceProperties(fguid, *dataSource);
        co_return;
    }
    const Bytes& bytes = *read;
    // Lossy: an invalid sequence becomes a replacement character.
    const QByteArray text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toUtf8();
    bson doc{};
    epd_doc_init(&doc, vmem_heap, "decl");
    // With its NUL: json_to_bson insists on it.
    const int code = json_to_bson(&doc, text.constData(), size_t(text.size()) + 1);
    if (code != 0) {
        logEPDError("Couldn't decode decl from device " + fguid + ": " + std::to_string(code));
        loadBundleDeclarations();
        applyDeviceProperties(fguid, *dataSource);
        bson_fini(&doc);
        co_return;
    }
    if (ed_)
        epd_load_decl(ed_, &doc);
    // The bytes as read: a sequence that is not UTF-8 fails here, though the renderer took it
    // replaced.
    auto value = decodeEPDJSONValue(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value) {
        logEPDError("Couldn't load decl from device " + fguid + ": " + value.error().describe());
        // Over what the device's document loaded.
        loadBundleDeclarations();
    } else {
        declValues_ = std::move(*value);
    }
    applyDeviceProperties(fguid, *dataSource);
    bson_fini(&doc);
}

QCoro::Task<std::shared_ptr<EPDLayout>> EPDLayoutService::loadDeviceLayout(std::string fguid,
                                                                           std::shared_ptr<DriverClient> dataSource)
{
    platform::dispatch::Queue::main().assertCurrent();
    auto self = shared_from_this();
    Grids grids;
    damagedDeviceGrids_.clear();
    for (EPDGridID state : allEPDGridIDs()) {
        const uint32_t n = rawValue(state);
        const std::string prefix = fmt::format("Couldn't load grid{} from device {}: ", n, fguid);
        auto reading = send(DeviceReadCommand(fguid, kEPDGridResourceType, n), dataSource);
        auto read = co_await std::move(reading);
        if (!read) {
            logEPDError(prefix + read.error().localizedDescription());
            continue;
        }
        const std::optional<std::string> text =
            utf8String(std::string_view(reinterpret_cast<const char*>(read->data()), read->size()));
        if (!text) {
            logEPDError(prefix + "no string");
            damagedDeviceGrids_.push_back(state);
            continue;
        }
        // Text that came from UTF-8 goes back to it whole, so there is no "no data" case.
        std::string cleaned = stripLeadingComments(*text);
        auto widgets = decodeEPDJSONValue(cleaned);
        if (!widgets) {
            logEPDError(prefix + widgets.error().describe());
            damagedDeviceGrids_.push_back(state);
            continue;
        }
        auto grid = EPDGrid::make(std::to_string(n), state);
        grid->layout = std::move(cleaned);
        grid->widgets = std::move(*widgets);
        grids.push_back(std::move(grid));
    }
    std::stable_sort(grids.begin(), grids.end(),
                     [](const auto& a, const auto& b) { return rawValue(a->gridID) < rawValue(b->gridID); });
    co_return EPDLayout::make("Device", std::move(grids));
}

}  // namespace quiven
