/*
 * Hands a non-fatal error to the live captures and, once a folder has been set, writes it to a
 * report file there. One record under one mutex holds the folder, the identity, the captures and a
 * sequence number. captureError copies what it needs under that mutex and writes the file after
 * releasing it, so a slow disk does not hold up other threads' errors.
 */
#include "platform/crash/CrashErrors.h"

#include "platform/crash/CrashHandler.h"
#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <execinfo.h>
#include <unistd.h>

namespace platform::crash {
namespace {

namespace fs = std::filesystem;
constexpr int kErrorFrames = 64;

struct ErrorSinks {
    std::mutex m;
    std::optional<std::string> folder;
    CrashIdentity identity;
    std::vector<ScopedErrorCapture*> captures;
    uint64_t sequence = 0;
};

ErrorSinks& errorSinks()
{
    static platform::oslog::Immortal<ErrorSinks> s;
    return *s;
}

// A report holds one field a line, so a line break inside a value would start a line that
// CrashReport::read rejects or takes for another field.
std::string errorLine(std::string_view text)
{
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return out;
}

// Written whole under a partial name, then renamed: a reader never sees half a report.
void writeErrorReport(const std::string& folder, const CrashIdentity& id, uint64_t sequence, const std::string& error)
{
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The "-e" and the sequence number keep errors of one process and second apart from each other
    // and from a crash report, for example "1700000000-812-e3".
    const std::string base = folder + "/" + std::to_string(now) + "-" + std::to_string(::getpid()) + "-e" +
                             std::to_string(sequence);
    {
        std::ofstream out(base + ".partial", std::ios::trunc);
        if (!out)
            return;
        out << "quiven-crash-report 1\n"
            << "program: " << errorLine(id.program) << "\nversion: " << errorLine(id.version) << "\npid: " << ::getpid()
            << "\ntime: " << now << "\nerror: " << error << "\nhost: " << errorLine(id.serverName)
            << "\nuser: " << errorLine(id.user) << "\nbacktrace:\n";
        void* frames[kErrorFrames];
        const int count = ::backtrace(frames, kErrorFrames);
        if (char** symbols = ::backtrace_symbols(frames, count)) {
            for (int i = 0; i < count; ++i)
                out << symbols[i] << "\n";
            // backtrace_symbols returns the array and its strings as one block, so this single
            // free releases them all.
            std::free(symbols);
        }
        // A failed write shows up here at the latest; the file then keeps its ".partial" name,
        // which CrashReport::pending skips.
        if (!out.flush())
            return;
    }
    std::error_code ec;
    fs::permissions(base + ".partial", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    fs::rename(base + ".partial", base + ".crash", ec);
}

}  // namespace

void captureError(std::string_view description)
{
    const std::string error = errorLine(description);
    ErrorSinks& s = errorSinks();
    std::optional<std::string> folder;
    CrashIdentity identity;
    uint64_t sequence = 0;
    {
        std::lock_guard l(s.m);
        // Lock order: the shared mutex first, then a capture's own. The capture's destructor needs
        // the shared mutex too, so no capture can go away during this loop.
        for (ScopedErrorCapture* c : s.captures) {
            std::lock_guard cl(c->m_);
            c->errors_.push_back(error);
        }
        folder = s.folder;
        identity = s.identity;
        sequence = ++s.sequence;
    }
    if (folder)
        writeErrorReport(*folder, identity, sequence, error);
}

void keepErrorsIn(const std::string& reportsFolder, const CrashIdentity& identity)
{
    std::lock_guard l(errorSinks().m);
    errorSinks().folder = reportsFolder;
    errorSinks().identity = identity;
}

ScopedErrorCapture::ScopedErrorCapture()
{
    std::lock_guard l(errorSinks().m);
    errorSinks().captures.push_back(this);
}

ScopedErrorCapture::~ScopedErrorCapture()
{
    std::lock_guard l(errorSinks().m);
    std::erase(errorSinks().captures, this);
}

std::vector<std::string> ScopedErrorCapture::errors() const
{
    std::lock_guard l(m_);
    return errors_;
}

}  // namespace platform::crash
