// A real renderer for the tests of widgets, grids, kinds and the drawing cycle: 240 x 146 (or as
// asked) over a driver that records every draw, with the committed fonts loaded, grid documents
// given as JSON text, and what the engine logs.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/doc_json.h"
#include "labelengine/epd.h"
#include "labelengine/epd_doc.h"
#include "labelengine/epd_pgm.h"
#include "label_fixture.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace labeltest {

// One edo_draw as the driver saw it.
struct DrawCall {
    uint32_t ctl;
    epd_rect r;
};

// The display driver of the tests: records each draw and answers with `answer` (EINPROGRESS
// makes the test finish the draw with epd_driver_done).
struct RecordingDriver {
    std::vector<DrawCall> draws;
    int32_t answer = 0;
    int wipes = 0;
    int inits = 0;
    bool failInit = false;

    static RecordingDriver* of(epd* ed) { return static_cast<RecordingDriver*>(ed->ed_data); }
    static void init(epd* ed, void*)
    {
        ++of(ed)->inits;
        if (of(ed)->failInit)
            epd_driver_error(ed, EIO, "test display: %s", "no panel");
    }
    static int32_t draw(epd* ed, epd_pixmap*, uint32_t ctl, epd_rect r)
    {
        of(ed)->draws.push_back({ctl, r});
        return of(ed)->answer;
    }
    static void wipe(epd* ed)
    {
        ++of(ed)->wipes;
        ++ed->ed_stats.es_wipe;
    }
    static const epd_device_ops ops;
};
inline const epd_device_ops RecordingDriver::ops = {RecordingDriver::init, RecordingDriver::draw,
                                                    RecordingDriver::wipe, nullptr, nullptr};

// The committed font files, read once and kept on 64-byte boundaries.
inline const std::vector<std::unique_ptr<AlignedBytes>>& committedFonts()
{
    static std::vector<std::unique_ptr<AlignedBytes>> fonts = [] {
        std::vector<std::unique_ptr<AlignedBytes>> out;
        for (int id = 0; id < EPD_FONT_COUNT; ++id) {
            std::string path = std::string(quiven::test::requiredEnv("QUIVEN_RESOURCES_DIR")) + "/font." +
                               std::to_string(id) + ".epd";
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out.push_back(std::make_unique<AlignedBytes>(bytes));
        }
        return out;
    }();
    return fonts;
}

inline void loadCommittedFonts(epd* ed)
{
    const auto& fonts = committedFonts();
    for (int id = 0; id < EPD_FONT_COUNT; ++id)
        ASSERT_EQ(epd_load_font(ed, id, fonts[size_t(id)]->data, fonts[size_t(id)]->size), 0) << id;
}

// Loads JSON text into the grid as the layout service does: 0 or -1.
inline int loadGridText(epd* ed, uint32_t grid, const std::string& json)
{
    bson doc;
    if (epd_doc_init(&doc, vmem_heap, "grid") != 0)
        return -1;
    int rc = json_to_bson(&doc, json.c_str(), json.size() + 1);
    if (rc == 0)
        rc = epd_load_grid(ed, grid, &doc);
    bson_fini(&doc);
    return rc;
}

inline std::string pgmOf(const epd_pixmap* pm)
{
    std::string pgm(epd_pgm_export(pm, nullptr, 0), '\0');
    epd_pgm_export(pm, pgm.data(), pgm.size());
    return pgm;
}

// How many pixels of the rectangle have the colour.
inline int countColour(const epd_pixmap* pm, epd_rect r, int colour)
{
    int n = 0;
    for (uint32_t y = r.y0; y <= r.y1; ++y)
        for (uint32_t x = r.x0; x <= r.x1; ++x)
            n += epd_pixmap_get(pm, uint16_t(x), uint16_t(y)) == colour;
    return n;
}

inline bool sameRect(epd_rect a, epd_rect b)
{
    return epd_rect_word(a) == epd_rect_word(b);
}

inline std::string rectText(epd_rect r)
{
    return "(" + std::to_string(r.x0) + "," + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) + "," +
           std::to_string(r.y1) + ")";
}

// A stopped 240 x 146 renderer (or as asked) with the recording driver and the committed fonts.
class Label : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        ed = epd_create(0, nullptr, &RecordingDriver::ops, &driver, width, height);
        ASSERT_NE(ed, nullptr);
        loadCommittedFonts(ed);
        take();
    }
    void TearDown() override { destroy(); }
    // Destroys the renderer early, before property records that it indexes go out of scope.
    void destroy()
    {
        if (ed) {
            ed->ed_mode |= EPD_MODE_STOPPED;
            ed->ed_draw_ctl &= ~EPD_DRAW_BUSY;
            epd_destroy(ed);
        }
        ed = nullptr;
    }

    epd_widget* widget(const char* name, uint32_t grid = 0) { return epd_find_widget(ed, grid, name); }
    epd_rect geom(const char* name, uint32_t grid = 0)
    {
        epd_widget* ew = widget(name, grid);
        return ew ? ew->ew_geom : epd_rect{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    }
    // Whether a line logged since the last take() contains the text.
    bool logged(const std::string& text)
    {
        std::vector<std::string> all = lines();
        for (size_t i = taken; i < all.size(); ++i)
            if (all[i].find(text) != std::string::npos)
                return true;
        return false;
    }

    uint16_t width = 240, height = 146;
    RecordingDriver driver;
    epd* ed = nullptr;
};

}  // namespace labeltest
