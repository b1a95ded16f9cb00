// The portable device's label: renderer, panel driver, reload from the label resources.
#include "sim/model/DeviceLabel.h"

#include "driver/doc_json.h"
#include "labelengine/epd.h"
#include "labelengine/epd_doc.h"
#include "labelengine/epd_pgm.h"
#include "sim/model/World.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#ifndef QUIVEN_SIM_FONT_DIR
// The fallback is relative, so it is looked up from the process's working directory.
#define QUIVEN_SIM_FONT_DIR "resources"
#endif

namespace sim {

namespace {

// The committed fonts, read once for every device of the process and never released: each
// renderer keeps pointers into them.
struct FontBlob {
    // Null when the font's file is missing or empty or no memory was had; `size` is the file's
    // length without the padding.
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Every font id gets an entry, even one without data, so that the index in the vector is the id.
std::vector<FontBlob> readFonts()
{
    std::vector<FontBlob> out;
    for (int id = 0; id < EPD_FONT_COUNT; ++id) {
        std::ifstream in(fmt::format("{}/font.{}.epd", QUIVEN_SIM_FONT_DIR, id), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FontBlob blob;
        if (!bytes.empty()) {
            const size_t alignment = epd_font_alignment();
            // aligned_alloc wants a size that is a multiple of the alignment: 1001 bytes at an
            // alignment of 8 become 1008. The memset then clears the bytes beyond the file's end.
            const size_t rounded = (bytes.size() + alignment - 1) / alignment * alignment;
            auto* buffer = static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded));
            if (buffer) {
                std::memset(buffer, 0, rounded);
                std::memcpy(buffer, bytes.data(), bytes.size());
                blob = {buffer, bytes.size()};
            }
        }
        out.push_back(blob);
    }
    return out;
}

// Never destroyed, so a renderer still alive while the process ends never reads freed fonts.
const std::vector<FontBlob>& committedFonts()
{
    static const std::vector<FontBlob>* fonts = new std::vector<FontBlob>(readFonts());
    return *fonts;
}

// The result points into the map and holds only while that entry stays unchanged.
const std::vector<uint8_t>* resource(const LabelResources& resources, uint32_t type, uint32_t id)
{
    auto it = resources.find({type, id});
    return it == resources.end() ? nullptr : &it->second;
}

// A resource's text into a document; false when it is missing, empty or does not decode.
bool decode(const std::vector<uint8_t>* bytes, bson* doc, const char* name)
{
    // Initialised before any return, so callers may run bson_fini() on the document whether or not
    // decoding succeeds.
    epd_doc_init(doc, vmem_heap, name);
    if (!bytes || bytes->empty())
        return false;
    // The shipped layouts open with a comment on what they show; the document starts at its
    // first brace.
    std::string text(bytes->begin(), bytes->end());
    // Without a brace find() gives npos, which min() turns into the text's length, so the whole
    // text is erased. The length passed below includes the terminating zero.
    text.erase(0, std::min(text.find('{'), text.size()));
    return json_to_bson(doc, text.c_str(), text.size() + 1) == 0 && !doc_is_empty(doc);
}

// Decimal units, rounded down: 999'999'999'999 gives "999G", 1'999'999'999'999 gives "1T" and
// anything under a billion gives "0G".
std::string capacity(uint64_t value)
{
    if (value > 999'999'999'999ull)
        return std::to_string(value / 1'000'000'000'000ull) + "T";
    return std::to_string(value / 1'000'000'000ull) + "G";
}

}  // namespace

// The panel: it takes the picture and reports it done only at the next tick.
struct LabelDisplay {
    // ed_data is the `this` that reload() hands to epd_create().
    static DeviceLabel* of(epd* ed) { return static_cast<DeviceLabel*>(ed->ed_data); }
    static int32_t draw(epd* ed, epd_pixmap*, uint32_t, epd_rect)
    {
        // Marks the draw as outstanding; tick() later copies the picture and reports it done.
        of(ed)->drawing_ = true;
        return EINPROGRESS;
    }
    static void wipe(epd* ed) { ++ed->ed_stats.es_wipe; }
    static const epd_device_ops ops;
};
const epd_device_ops LabelDisplay::ops = {nullptr, LabelDisplay::draw, LabelDisplay::wipe, nullptr, nullptr};

// The order of the tests is the precedence: lost, busy, lock, idle. A device with one attached
// container and another in a locked project is therefore busy, not locked.
LabelState labelState(const Device& d)
{
    if (d.settings.lost)
        return LabelState::lost;
    for (const auto& n : d.namespaces)
        if (!n.attached.empty())
            return LabelState::busy;
    for (const auto& n : d.namespaces)
        if (!n.projid.empty() && d.lockedProjects.count(n.projid))
            return LabelState::lock;
    return LabelState::idle;
}

LabelFacts labelFacts(const World& world, const Device& d)
{
    LabelFacts f;
    f.model = d.model;
    f.sn = d.fguid;
    f.fw = d.version;
    f.fr = d.fr;
    // The host of the lowest id among those connected.
    std::optional<std::string> lowest;
    // Ids are compared as text, so "10" comes before "9". Controllers whose host the world does
    // not know are passed over, which also makes the lookup after the loop sure to find one.
    for (const auto& c : d.controllers)
        if (world.host(c.hostid) && (!lowest || c.hostid < *lowest))
            lowest = c.hostid;
    if (lowest)
        f.hostname = world.host(*lowest)->hostname;
    // Seconds since 1970 at the moment the facts are gathered, so the label shows the time of its
    // last reload.
    f.sync = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Device::Space space = d.space();
    f.size = space.size;
    f.free = space.free;
    f.used = space.used;
    return f;
}

namespace {

bool portable(const Device& d)
{
    return d.platform == "quiven-tessuk";
}

// A label is made on first use and loaded at once with the current facts and state. Later calls
// return it as it is; new facts reach it only through another reload.
DeviceLabel& labelOf(World& world, Device& d)
{
    if (!d.maintenance.label) {
        d.maintenance.label = std::make_shared<DeviceLabel>();
        d.maintenance.label->reload(d.maintenance.resources, labelFacts(world, d), labelState(d));
    }
    return *d.maintenance.label;
}

}  // namespace

void syncLabels(World& world)
{
    for (auto& d : world.devices) {
        // A device that is unplugged gives up its label, so plugging it in again makes a new one
        // with fresh facts.
        if (!portable(d) || !d.plugged) {
            d.maintenance.label.reset();
            continue;
        }
        labelOf(world, d).setState(labelState(d));
    }
}

void tickLabels(World& world)
{
    for (auto& d : world.devices)
        if (d.maintenance.label)
            d.maintenance.label->tick();
}

bool labelCommand(World& world, Device& d, uint32_t op, uint32_t arg)
{
    // The argument is checked for every command, also for reload (2), which does not use it. A
    // refused command returns before a label is made or touched.
    if (arg > 9 || op < 2 || op > 4)
        return false;
    DeviceLabel& label = labelOf(world, d);
    if (op == 2)
        label.reload(d.maintenance.resources, labelFacts(world, d), labelState(d));
    else if (op == 3)
        label.show(arg);
    else
        label.hide(arg);
    return true;
}

DeviceLabel::DeviceLabel()
{
    // Filled to full size from the start, so picture() can read every pixel before the first draw
    // is done.
    shown_.assign(size_t(kWidth) * kHeight, 3);
}

DeviceLabel::~DeviceLabel()
{
    destroy();
}

void DeviceLabel::finishDraws()
{
    // A finished draw may start the one asked for meanwhile.
    while (ed_ && drawing_)
        tick();
}

void DeviceLabel::destroy()
{
    if (!ed_)
        return;
    // An outstanding draw is finished first, since only tick() reports it done and it needs the
    // renderer still alive.
    finishDraws();
    epd_stop(ed_);
    epd_destroy(ed_);
    ed_ = nullptr;
}

// Replaces the renderer and loads it in full before starting it: fonts, declarations, properties,
// grids, then the shown grid. shown_ is left alone, so picture() keeps giving the old picture
// until the new draw is done. When no renderer can be made, the other methods find ed_ null and do
// nothing with it.
void DeviceLabel::reload(const LabelResources& resources, const LabelFacts& facts, LabelState state)
{
    destroy();
    ++reloads_;
    grids_.clear();
    decl_ = false;
    state_ = state;
    ed_ = epd_create(0, nullptr, &LabelDisplay::ops, this, uint16_t(kWidth), uint16_t(kHeight));
    if (!ed_)
        return;
    const auto& fonts = committedFonts();
    for (int id = 0; id < EPD_FONT_COUNT; ++id)
        if (fonts[size_t(id)].data)
            epd_load_font(ed_, id, const_cast<uint8_t*>(fonts[size_t(id)].data), fonts[size_t(id)].size);
    bson doc{};
    // Resource type 2 holds the declarations, type 1 the grids by number. A missing or undecodable
    // one is skipped and the reload goes on; decl_ and grids_ tell what was loaded.
    if (decode(resource(resources, 2, 0), &doc, "decl"))
        decl_ = epd_load_decl(ed_, &doc) == 0;
    bson_fini(&doc);
    for (const auto& [name, value] : {std::pair{"qvn.model", &facts.model}, {"qvn.sn", &facts.sn},
                                      {"qvn.fw", &facts.fw}, {"qvn.fr", &facts.fr}, {"qvn.hostname", &facts.hostname}})
        epd_set_prop_string(ed_, name, value->c_str());
    epd_set_prop_int(ed_, "qvn.sync", facts.sync);
    epd_set_prop_string(ed_, "qvn.free", capacity(facts.free).c_str());
    epd_set_prop_string(ed_, "qvn.size", capacity(facts.size).c_str());
    // Rounded down, so 1 used of 3 gives 33. With a size of 0 the property stays unset, which
    // avoids dividing by zero.
    if (facts.size > 0)
        epd_set_prop_int(ed_, "qvn.pct", int64_t(double(facts.used) / double(facts.size) * 100.0));
    for (uint32_t n = 0; n < 4; ++n) {
        bson grid{};
        if (decode(resource(resources, 1, n), &grid, "grid") && epd_load_grid(ed_, n, &grid) == 0)
            grids_.push_back(n);
        bson_fini(&grid);
    }
    // Shown before the start, so the start's redraw is the one draw of the reload.
    epd_set_shown_grids(ed_, ~uint64_t{0}, uint64_t{1} << uint32_t(state));
    epd_start(ed_);
}

void DeviceLabel::setState(LabelState state)
{
    // An unchanged state returns early, because syncLabels() calls this for each plugged portable
    // device whether or not anything changed.
    if (!ed_ || state_ == state)
        return;
    // The masks name just the grids of the old and the new state, unlike reload(), which passes
    // all 64 bits as the first one. Going from state value 2 to 0 passes 4 and 1.
    const uint64_t before = state_ ? uint64_t{1} << uint32_t(*state_) : 0;
    state_ = state;
    epd_set_shown_grids(ed_, before, uint64_t{1} << uint32_t(state));
}

void DeviceLabel::show(uint32_t grid)
{
    if (ed_)
        epd_show_grid(ed_, grid);
}

void DeviceLabel::hide(uint32_t grid)
{
    if (ed_)
        epd_hide_grid(ed_, grid);
}

void DeviceLabel::tick()
{
    if (!ed_ || !drawing_)
        return;
    // The flag is cleared before epd_driver_done(), which may start the next draw and set it again
    // through draw(); clearing it afterwards would lose that draw. The pixels are likewise copied
    // first, while the target still holds the finished picture.
    drawing_ = false;
    const epd_pixmap* pm = ed_->ed_dst_pm;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            shown_[size_t(y) * kWidth + x] = epd_pixmap_get(pm, uint16_t(x), uint16_t(y));
    epd_driver_done(ed_);
}

// Exports the last finished picture, not one still being drawn. An empty result means that no
// pixmap could be allocated.
std::vector<uint8_t> DeviceLabel::picture() const
{
    epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, uint16_t(kWidth), uint16_t(kHeight), 0, nullptr);
    if (!pm)
        return {};
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            epd_pixmap_set(pm, uint16_t(x), uint16_t(y), shown_[size_t(y) * kWidth + x]);
    // The first call has no buffer and gives only the size; the second fills the vector.
    std::vector<uint8_t> out(epd_pgm_export(pm, nullptr, 0));
    epd_pgm_export(pm, out.data(), out.size());
    epd_pixmap_free(vmem_heap, pm);
    return out;
}

nlohmann::json DeviceLabel::state() const
{
    nlohmann::json shown = nlohmann::json::array();
    if (ed_)
        for (uint32_t n = 0; n < EPD_GRID_COUNT; ++n)
            if (ed_->ed_g_show & (uint64_t{1} << n))
                shown.push_back(n);
    return {{"grids", grids_}, {"decl", decl_}, {"shown", shown}, {"reloads", reloads_}, {"drawing", drawing_}};
}

}  // namespace sim
