/*
 * Formats into a caller's buffer or onto a heap, where the text is measured first and then written
 * into a block of its size.
 */
#include "driver/driver_format.h"

#include <cstdio>

int driver_vsnprintf(char* buf, size_t size, const char* format, va_list args)
{
    return std::vsnprintf(buf, size, format, args);
}

int driver_snprintf(char* buf, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, size, format, ap);
    va_end(ap);
    return n;
}

char* driver_vasprintf(vmem* heap, int flags, const char* format, va_list args)
{
    va_list measure;
    // Measuring uses up a va_list, so it runs on a copy and args stays whole for the second pass.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    size_t size = length > 0 ? size_t(length) + 1 : 1;
    char* text = static_cast<char*>(vmem_zalloc(heap, size, flags));
    if (text && length > 0)
        std::vsnprintf(text, size, format, args);
    return text;
}

char* driver_asprintf(vmem* heap, int flags, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* text = driver_vasprintf(heap, flags, format, ap);
    va_end(ap);
    return text;
}
