// Feeds arbitrary JSON text to epd_load_grid on a renderer with the committed fonts, then draws,
// changes and frees what loaded, so that AddressSanitizer sees any fault on the way a grid
// document takes through the widgets and their kinds.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/doc_json.h"
#include "labelengine/epd.h"
#include "labelengine/epd_doc.h"
#include "platform/oslog/OSLog.h"

#ifndef QUIVEN_FONT_DIR
#error "the fuzz target reads the committed fonts from QUIVEN_FONT_DIR"
#endif

namespace {

// The font blobs stay on 64-byte boundaries for the process's lifetime.
struct Fonts {
    std::vector<uint8_t*> blobs;
    std::vector<size_t> sizes;
    Fonts()
    {
        for (int id = 0; id < EPD_FONT_COUNT; ++id) {
            std::ifstream in(std::string(QUIVEN_FONT_DIR) + "/font." + std::to_string(id) + ".epd", std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto* blob = static_cast<uint8_t*>(vmem_zxalloc(vmem_heap, bytes.size() + 64, 64, 0, 0));
            std::memcpy(blob, bytes.data(), bytes.size());
            blobs.push_back(blob);
            sizes.push_back(bytes.size());
        }
    }
};

epd_prop gProps[] = {{"qvn.model", BSON_STRING, 0, {}}, {"qvn.pct", BSON_INT64, 0, {}}, {nullptr, 0, 0, {}}};

epd* renderer()
{
    static epd* ed = [] {
        platform::oslog::setStoreDirectory("");
        static Fonts fonts;
        epd* e = epd_create(0, nullptr, &epd_null_ops, nullptr, 240, 146);
        for (int id = 0; id < EPD_FONT_COUNT; ++id)
            epd_load_font(e, id, fonts.blobs[size_t(id)], fonts.sizes[size_t(id)]);
        epd_add_props(e, gProps);
        epd_set_prop_string(e, "qvn.model", "Dorvex");
        epd_set_prop_int(e, "qvn.pct", 50);
        return e;
    }();
    return ed;
}

void change(epd* ed, epd_widget* ew, void*)
{
    epd_update_start(ed, ew);
    epd_set_widget_text(ed, ew, "Hello, W\xC3\xB6rld ${qvn.model}");
    epd_set_widget_value(ed, ew, 5355);
    epd_toggle_widget(ed, ew);
    epd_toggle_widget(ed, ew);
    epd_update_done(ed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    epd* ed = renderer();
    if (!data)
        return 0;
    // The text as the layout service hands it over: NUL-terminated, the NUL counted.
    std::string text(reinterpret_cast<const char*>(data), size);
    bson doc;
    if (epd_doc_init(&doc, vmem_heap, "fuzz") != 0)
        return 0;
    epd_grid_id grid = size % 2 ? 3 : 0;
    if (json_to_bson(&doc, text.c_str(), text.size() + 1) == 0) {
        epd_stop(ed);
        epd_load_grid(ed, grid, &doc);
        epd_show_only_grid(ed, grid);
        epd_start(ed);
        epd_draw_grid(ed, grid);
        epd_foreach_widget(ed, grid, change, nullptr);
        epd_set_prop_string(ed, "qvn.model", size % 3 ? "Tessuk" : "Dorvex");
        epd_set_prop_int(ed, "qvn.pct", int64_t(size % 101));
        epd_stop(ed);
        epd_free_grid(ed, grid);
    }
    bson_fini(&doc);
    return 0;
}
