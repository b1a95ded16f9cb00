// Feeds arbitrary bytes to the three readers of outside pictures and fonts: as base64 text of a
// picture, as a PGM image and as a font blob. Whatever they accept is used as the renderer would
// (drawn, exported, clipped, measured), so that AddressSanitizer sees any read past what was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "labelengine/epd.h"
#include "labelengine/epd_draw.h"
#include "labelengine/epd_font.h"
#include "labelengine/epd_pgm.h"
#include "labelengine/epd_pixmap.h"
#include "labelengine/epd_text.h"
#include "platform/oslog/OSLog.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

namespace {

void use(epd* ed, epd_pixmap* pm)
{
    if (!pm)
        return;
    epd_draw_pixmap(ed, pm, {3, 2, 0, 0});
    epd_erase_pixmap(ed, pm, {0, 0, 0, 0});
    std::vector<uint8_t> pgm(epd_pgm_export(pm, nullptr, 0));
    epd_pgm_export(pm, pgm.data(), pgm.size());
    epd_pixmap_free(vmem_heap, epd_pgm_import(vmem_heap, pgm.data(), pgm.size()));
    if (pm->pm_width && pm->pm_height)
        epd_pixmap_free(vmem_heap, epd_pixmap_clip(vmem_heap, pm, {0, 0, uint16_t(pm->pm_width - 1), 0}));
    epd_pixmap_free(vmem_heap, pm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (platform::oslog::setStoreDirectory(""), true);
    (void)once;
    if (!data)
        return 0;
    epd ed{};
    ed.ed_vmem = vmem_heap;
    ed.ed_bg = 3;
    ed.ed_src_pm = epd_pixmap_alloc(vmem_heap, nullptr, 40, 30, 0, nullptr);

    use(&ed, epd_pixmap_decode(vmem_heap, reinterpret_cast<const char*>(data), size));
    // Exactly size bytes on the heap, so a read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    use(&ed, epd_pgm_import(vmem_heap, bytes.data(), bytes.size()));

    // A font blob must start on 64 bytes; the rounding of its block is poisoned.
    size_t block = (size + 63) / 64 * 64 + 64;
    auto* blob = static_cast<uint8_t*>(std::aligned_alloc(64, block));
    if (size)
        std::memcpy(blob, data, size);
    ASAN_POISON_MEMORY_REGION(blob + size, block - size);
    for (int id : {2, 6}) {
        epd_load_font(&ed, id, blob, size);
        epd_rect e{1, 1, 0, 0};
        const char* text = "Hello, W\xC3\xB6rld\n\xE2\x80\xA6 A\rZ";
        epd_text_extent(&ed, id, text, &e);
        epd_draw_text(&ed, id, text, {0, 0, 39, 29}, EPD_ALIGN_CENTER);
        epd_erase_text(&ed, id, text, {0, 0, 39, 29}, EPD_ALIGN_RIGHT);
        uint16_t widths[4];
        epd_text_lines(&ed, id, text, 4, widths);
    }
    for (uint32_t code : {5301u, 5353u, 65u}) {
        epd_rect e{2, 2, 0, 0};
        epd_icon_extent(&ed, code, &e);
        epd_draw_icon(&ed, code, e);
    }
    for (int id = 0; id < EPD_FONT_COUNT; ++id)
        epd_unload_font(&ed, id);
    ASAN_UNPOISON_MEMORY_REGION(blob, block);
    std::free(blob);
    epd_pixmap_free(vmem_heap, ed.ed_src_pm);
    return 0;
}
