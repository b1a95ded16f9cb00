// Helpers of the label engine's tests: a renderer record with a white source pixmap, what the
// engine logs, 64-aligned font blobs built from glyph records, and pixel dumps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "labelengine/epd.h"
#include "labelengine/epd_font.h"
#include "labelengine/epd_pixmap.h"

#if defined(__SANITIZE_ADDRESS__)
#define LABELTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LABELTEST_ASAN 1
#endif
#endif
#ifdef LABELTEST_ASAN
#include <sanitizer/asan_interface.h>
#define LABELTEST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define LABELTEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define LABELTEST_POISON(p, n) ((void)(p), (void)(n))
#define LABELTEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace labeltest {

// A renderer of width x height whose source pixmap is white; fonts are unloaded at the end.
struct Renderer {
    epd ed{};

    Renderer(uint16_t width, uint16_t height)
    {
        ed.ed_vmem = vmem_heap;
        ed.ed_fg = 0;
        ed.ed_bg = 3;
        ed.ed_src_pm = epd_pixmap_alloc(vmem_heap, nullptr, width, height, 0, nullptr);
        epd_pixmap_fill(&ed, ed.ed_src_pm, 3);
        ed.ed_src_pm->pm_changed = 0;
    }
    ~Renderer()
    {
        for (int id = 0; id < EPD_FONT_COUNT; ++id)
            epd_unload_font(&ed, id);
        epd_pixmap_free(vmem_heap, ed.ed_src_pm);
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    epd_pixmap* src() { return ed.ed_src_pm; }
};

// Bytes on a 64-byte boundary. The block is rounded up to 64 bytes; under AddressSanitizer the
// rounding is poisoned, so a read past the bytes is caught.
struct AlignedBytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t block = 0;

    explicit AlignedBytes(const std::vector<uint8_t>& bytes) : size(bytes.size()), block((size + 63) / 64 * 64 + 64)
    {
        data = static_cast<uint8_t*>(std::aligned_alloc(64, block));
        if (size)
            std::memcpy(data, bytes.data(), size);
        LABELTEST_POISON(data + size, block - size);
    }
    ~AlignedBytes()
    {
        LABELTEST_UNPOISON(data, block);
        std::free(data);
    }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
};

// A glyph record for a font blob.
struct GlyphSpec {
    uint16_t code;
    uint16_t width;
    uint16_t height;
    int16_t xoff = 0;
    int16_t yoff = 0;
    int16_t adv = 0;
    uint8_t colour = 0;  // every pixel
    uint8_t pts = 14;
    uint16_t line = 10;
    uint16_t base = 8;
};

inline void appendGlyph(std::vector<uint8_t>& blob, const GlyphSpec& g)
{
    epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, g.width, g.height, 0, nullptr);
    epd_pixmap_fill(nullptr, pm, g.colour);
    pm->pm_changed = 0;
    pm->pm_code = g.code;
    pm->pm_pts = g.pts;
    pm->pm_xoff = g.xoff;
    pm->pm_yoff = g.yoff;
    pm->pm_adv = g.adv;
    pm->pm_line = g.line;
    pm->pm_base = g.base;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pm);
    blob.insert(blob.end(), bytes, bytes + epd_pixmap_size(pm));
    epd_pixmap_free(vmem_heap, pm);
}

inline std::vector<uint8_t> fontBlob(const std::vector<GlyphSpec>& glyphs)
{
    std::vector<uint8_t> blob;
    for (const GlyphSpec& g : glyphs)
        appendGlyph(blob, g);
    return blob;
}

// The pixmap as rows of digits, one per colour.
inline std::vector<std::string> rows(const epd_pixmap* pm)
{
    std::vector<std::string> out;
    for (uint16_t y = 0; y < pm->pm_height; ++y) {
        std::string row;
        for (uint16_t x = 0; x < pm->pm_width; ++x)
            row += char('0' + epd_pixmap_get(pm, x, y));
        out.push_back(row);
    }
    return out;
}

}  // namespace labeltest
