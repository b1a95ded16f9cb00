#include "driver/report.h"

#include <cstdio>

#include "platform/oslog/OSLog.h"

namespace {

// The "%{public}s" of the system log: the buffer is logged as it stands, never used as a format.
void logLine(const char* text)
{
    // Built per line: the program may set its bundle identifier after the first message.
    platform::oslog::Log(platform::oslog::mainBundleIdentifier(), "default", "qv_driver").log(text);
}

void formatAndLog(const char* format, va_list args)
{
    char buf[DRIVER_MSG_SIZE];
    std::vsnprintf(buf, sizeof buf, format, args);
    logLine(buf);
}

// Below this a b_private word cannot be a name: documents with the standard callback keep an
// error number there.
constexpr uintptr_t kLowestPointer = 4096;

}  // namespace

int errmsg_v(int, const char* format, va_list args)
{
    if (format)
        formatAndLog(format, args);
    return -1;
}

void errmsg(int code, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    errmsg_v(code, format, ap);
    va_end(ap);
}

int errmsg_int(int code, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    errmsg_v(code, format, ap);
    va_end(ap);
    return -1;
}

int errmsg_code(int code, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    errmsg_v(code, format, ap);
    va_end(ap);
    return code;
}

void* errmsg_null(int code, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    errmsg_v(code, format, ap);
    va_end(ap);
    return nullptr;
}

int errmsg_zero(int code, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    errmsg_v(code, format, ap);
    va_end(ap);
    return 0;
}

void driver_log_message(int, const char* format, va_list args)
{
    formatAndLog(format, args);
}

void driver_log_message(int level, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    driver_log_message(level, format, ap);
    va_end(ap);
}

void driver_log_debug(const void*, const char* format, va_list args)
{
    driver_log_message(7, format, args);
}

void driver_log_debug(const void* ignored, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    driver_log_debug(ignored, format, ap);
    va_end(ap);
}

int json_errmsg(bson* doc, bson_off, const char* name, int type, int error, const char*)
{
    const char* docName = doc->b_private >= kLowestPointer ? reinterpret_cast<const char*>(doc->b_private) : "";
    if (doc->b_parse_line) {
        errmsg(error, "%s: \"%s\", line %d: syntax error near (%s)", "quiven", docName, doc->b_parse_line,
               doc->b_parse_err);
    } else {
        errmsg(error, "%s: \"%s\", %s, %s: %s", "quiven", docName, name ? name : "json",
               bson_type_name[static_cast<uint8_t>(type)], bson_errtext(error));
    }
    return 0;
}
