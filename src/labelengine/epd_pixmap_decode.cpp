#include <cerrno>
#include <cstring>

#include "driver/base64.h"
#include "driver/report.h"
#include "labelengine/epd_pgm.h"
#include "labelengine/epd_pixmap.h"

epd_pixmap* epd_pixmap_decode(vmem* heap, const char* text, size_t length)
{
    if (!text)
        length = 0;
    // The size the text decodes to when it is one unbroken run of base64; a text with line breaks
    // counts them too and so no longer matches a pixmap's size.
    size_t size = length / 4 * 3;
    for (size_t i = length >= 2 ? length - 2 : 0; i < length; ++i)
        if (text[i] == '=' && size > 0)
            --size;
    if (size < 4)
        return static_cast<epd_pixmap*>(errmsg_null(EOVERFLOW, "decoded buffer is not a pixmap"));
    // Zeroed, so that a text that decodes to fewer bytes leaves no unread bytes behind them, and
    // 64-aligned, so that an EpPx record can stay where it was decoded.
    auto* buffer = static_cast<uint8_t*>(vmem_zxalloc(heap, size, EPD_PIXMAP_ALIGN, 0, 0));
    if (!buffer)
        return static_cast<epd_pixmap*>(errmsg_null(ENOMEM, "failed to alloc pixmap buffer"));
    epd_pixmap* pm = nullptr;
    if (int rc = base64_decode(text, length, buffer, size); rc != 0) {
        errmsg(rc, "failed to decode pixmap buffer");
    } else if (std::memcmp(buffer, EPD_PIXMAP_MAGIC, 4) == 0) {
        pm = epd_pixmap_check(buffer, size);
        if (pm)
            return pm;
    } else {
        pm = epd_pgm_import(heap, buffer, size);
    }
    vmem_free(heap, buffer, size);
    return pm;
}
