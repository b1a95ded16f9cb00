/*
 * Wraps the qrcodegen library around a buffer owned by the caller, which is the only state. Its
 * first byte holds the side length, and 0 there marks the absence of a symbol. Encoding must come
 * first; the size query checks that byte, and module reads and printing go through it.
 */
#include "labelengine/epd_qr.h"

#include <cerrno>
#include <unistd.h>

#include "qrcodegen.h"

static_assert(QR_BUFFER_LEN == qrcodegen_BUFFER_LEN_MAX, "a buffer holds a version-40 symbol");

int qr_encode_text(const char* text, uint8_t* qr)
{
    // Scratch space for the library, as large as the result, taken from the stack.
    uint8_t temp[QR_BUFFER_LEN];
    if (!qrcodegen_encodeText(text, temp, qr, qrcodegen_Ecc_LOW, qrcodegen_VERSION_MIN, qrcodegen_VERSION_MAX,
                              qrcodegen_Mask_AUTO, true)) {
        qr[0] = 0;  // the library leaves the buffer undefined on failure
        return EOVERFLOW;
    }
    return 0;
}

int qr_get_size(const uint8_t* qr)
{
    // The first byte holds the side; the library asserts on anything but a symbol's.
    if (!qr || qr[0] < qrcodegen_VERSION_MIN * 4 + 17 || qr[0] > qrcodegen_VERSION_MAX * 4 + 17)
        return 0;
    return qrcodegen_getSize(qr);
}

bool qr_get_module(const uint8_t* qr, int x, int y)
{
    // The size test keeps the library from seeing a buffer without a symbol. Coordinates need no
    // check, as the library reports modules outside as light.
    return qr_get_size(qr) > 0 && qrcodegen_getModule(qr, x, y);
}

int qr_print(FILE* out, const uint8_t* qr, int border)
{
    bool tty = isatty(fileno(out));
    int n = qr_get_size(qr);
    // Starting at -border makes the quiet zone from outside modules: side 21 with border 4 prints
    // 29 rows.
    for (int y = -border; y < n + border; ++y) {
        for (int x = -border; x < n + border; ++x) {
            bool dark = qr_get_module(qr, x, y);
            if (tty) {
                int g = dark ? 0 : 255;
                // Character 27 is ESC; the sequence sets a 24-bit background colour, which the
                // blank then shows.
                std::fprintf(out, "%c[48;2;%d;%d;%dm", 27, g, g, g);
                std::fflush(out);
                std::fputc(' ', out);
            } else {
                std::fputc(dark ? ' ' : '#', out);
            }
        }
        if (tty) {
            std::fprintf(out, "%c[48;2;%d;%d;%dm", 27, 255, 255, 255);
            std::fflush(out);
        }
        std::fputc('\n', out);
    }
    return 0;
}
