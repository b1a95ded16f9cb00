#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "libdrel/drel_internal.h"
#include "platform/oslog/Immortal.h"
#include "platform/oslog/OSLog.h"

namespace {

// The process's default log object: no subsystem, no category.
const platform::oslog::Log& defaultLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> log("", "", "libdrel");
    return *log;
}

}  // namespace

int drel_error(int code, const char* format, ...)
{
    if (!format)
        return code;
    char message[DREL_MESSAGE_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    defaultLog().log(message);
    errno = code;  // last, so that logging cannot change it
    return code;
}
