/*
 * Replaces the home folder, host name and login name in crash texts by fixed tokens. current()
 * collects the three from the running process; the overload for events then sends the listed text
 * fields and each backtrace frame through the overload for strings. A name that could not be found
 * stays empty and is skipped.
 */
#include "foundation/crash/CrashEventScrubber.h"

#include <cctype>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace quiven {
namespace {

bool isNamePart(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// Replaces each occurrence of the name that stands on its own (not inside a longer word).
void replaceName(std::string& text, const std::string& name, const std::string& with)
{
    if (name.empty())
        return;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        const size_t end = at + name.size();
        // For the name "al", "/al/" is replaced but "alice" and "al-2" are left alone.
        if ((at > 0 && isNamePart(text[at - 1])) || (end < text.size() && isNamePart(text[end]))) {
            at += 1;
            continue;
        }
        text.replace(at, name.size(), with);
        // Going on behind the token keeps the loop finite when the token holds the name, as
        // "<user>" does for a login called "user".
        at += with.size();
    }
}

// Replaces the home folder where it begins a path ("/home/a" in "/home/a/x", not in "/home/ab").
void replaceHome(std::string& text, const std::string& home)
{
    // A home of "/" would match the closing slash of unrelated paths.
    if (home.empty() || home == "/")
        return;
    for (size_t at = text.find(home); at != std::string::npos; at = text.find(home, at)) {
        const size_t end = at + home.size();
        if (end < text.size() && text[end] != '/') {
            at += 1;
            continue;
        }
        text.replace(at, home.size(), "~");
        at += 1;
    }
}

}  // namespace

CrashEventScrubber CrashEventScrubber::current()
{
    CrashEventScrubber s;
    const passwd* pw = ::getpwuid(::getuid());
    if (const char* home = std::getenv("HOME"); home && *home)
        s.home = home;
    else if (pw && pw->pw_dir)
        s.home = pw->pw_dir;
    if (pw && pw->pw_name)
        s.user = pw->pw_name;
    // Zeroed and with one byte held back, so the name is terminated even if gethostname cuts it
    // off.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        s.host = host;
    // "/home/alice/" is as telling as "/home/alice".
    while (s.home.size() > 1 && s.home.back() == '/')
        s.home.pop_back();
    return s;
}

std::string CrashEventScrubber::scrub(std::string text) const
{
    // The home folder goes first because it often contains the login name: replacing "alice" first
    // would turn "/home/alice/x" into "/home/<user>/x", where the home folder is no longer found.
    replaceHome(text, home);
    replaceName(text, host, "<host>");
    replaceName(text, user, "<user>");
    return text;
}

platform::crash::CrashEvent CrashEventScrubber::scrub(platform::crash::CrashEvent event) const
{
    for (std::string* text : {&event.program, &event.version, &event.serverName, &event.user, &event.address})
        *text = scrub(std::move(*text));
    for (std::string& frame : event.backtrace)
        frame = scrub(std::move(frame));
    event.logs.clear();
    return event;
}

}  // namespace quiven
