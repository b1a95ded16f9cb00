/*
 * Writes a report from inside a signal handler and then lets the signal end the process. install()
 * copies the folder and identity into global buffers, sets the alternate stack and registers
 * onCrash, which reads those buffers when a signal arrives. The report's text is put together in
 * fixed stack buffers and goes out through plain system calls, because the crash may have struck
 * while the heap or stdio held a lock.
 */
#include "platform/crash/CrashHandler.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kTextSize = 1024;
constexpr int kMaxFrames = 64;

// Filled at install time; the handler only reads it.
struct Prepared {
    char folder[4096];
    char program[kTextSize];
    char version[kTextSize];
    char serverName[kTextSize];
    char user[kTextSize];
};
Prepared g_prepared;
std::atomic<bool> g_handling{false};
alignas(16) char g_altStack[64 * 1024];

void copyText(char (&to)[kTextSize], const std::string& from)
{
    // Line breaks would break the report's line format.
    size_t n = 0;
    for (char c : from) {
        // One byte is kept for the terminator: at most 1023 characters are copied and the rest is
        // cut.
        if (n + 1 >= kTextSize)
            break;
        to[n++] = c == '\n' || c == '\r' ? ' ' : c;
    }
    to[n] = '\0';
}

// Async-signal-safe text helpers: each appends to a fixed buffer and never writes past it.
struct Line {
    char buf[kTextSize * 2];
    size_t len = 0;
    void add(const char* s)
    {
        // Stops one byte short of the end, which leaves room for the terminator that onCrash puts
        // at buf[len] itself; text that does not fit is dropped.
        while (*s && len + 1 < sizeof buf)
            buf[len++] = *s++;
    }
    void addDecimal(unsigned long long v)
    {
        char digits[24];
        int n = 0;
        // Digits come out lowest first and are copied back in reverse: 305 yields 5, 0, 3 and is
        // written "305". Testing at the end of the loop makes 0 print as one digit.
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n && len + 1 < sizeof buf)
            buf[len++] = digits[--n];
    }
    void addSigned(long long v)
    {
        if (v < 0) {
            add("-");
            // Subtracting as unsigned also works for the smallest long long, whose positive
            // counterpart does not fit in the signed type.
            addDecimal(0ULL - static_cast<unsigned long long>(v));
        } else {
            addDecimal(static_cast<unsigned long long>(v));
        }
    }
    void addHex(uintptr_t v)
    {
        add("0x");
        // Starts at the highest of 16 digits, so leading zeros stay: 0x1f is written
        // 0x000000000000001f.
        for (int shift = 60; shift >= 0; shift -= 4) {
            char d[2] = {"0123456789abcdef"[(v >> shift) & 0xF], '\0'};
            add(d);
        }
    }
};

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where the last call
        // stopped.
        ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeField(int fd, const char* key, const char* value)
{
    // A prepared value has at most 1023 characters, so it fits in the 2048-byte line together with
    // its key and line break.
    Line l;
    l.add(key);
    l.add(": ");
    l.add(value);
    l.add("\n");
    writeAll(fd, l.buf, l.len);
}

void onCrash(int signal, siginfo_t* info, void*)
{
    // exchange tests and sets in one step, so of two threads crashing together just one gets past
    // this line.
    if (g_handling.exchange(true)) {
        // Another thread is writing the report; this one ends with the default action.
        ::raise(signal);
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    Line base;
    base.add(g_prepared.folder);
    base.add("/");
    base.addDecimal(static_cast<unsigned long long>(now.tv_sec));
    base.add("-");
    base.addDecimal(static_cast<unsigned long long>(::getpid()));
    Line partial = base, complete = base;
    partial.add(".partial");
    complete.add(".crash");
    partial.buf[partial.len] = complete.buf[complete.len] = '\0';

    // O_EXCL refuses a name that already exists, so an earlier file is not overwritten; no report
    // is written then, but the signal is still raised below.
    int fd = ::open(partial.buf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Line head;
        head.add("quiven-crash-report 1\n");
        writeAll(fd, head.buf, head.len);
        writeField(fd, "program", g_prepared.program);
        writeField(fd, "version", g_prepared.version);
        Line numbers;
        numbers.add("pid: ");
        numbers.addDecimal(static_cast<unsigned long long>(::getpid()));
        numbers.add("\ntime: ");
        numbers.addSigned(now.tv_sec);
        numbers.add("\nsignal: ");
        numbers.addDecimal(static_cast<unsigned long long>(signal));
        numbers.add("\naddress: ");
        numbers.addHex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
        numbers.add("\n");
        writeAll(fd, numbers.buf, numbers.len);
        writeField(fd, "host", g_prepared.serverName);
        writeField(fd, "user", g_prepared.user);
        // This has to follow the last field, since CrashReport::read takes every line after it as
        // a frame. 11 is the length of the text.
        writeAll(fd, "backtrace:\n", 11);
        void* frames[kMaxFrames];
        int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
        ::rename(partial.buf, complete.buf);
    }
    // SA_RESETHAND has restored the default action: a signal sent to the process ends it once
    // this handler returns, a fault ends it when the instruction runs again.
    ::raise(signal);
}

}  // namespace

bool CrashHandler::install(const std::string& reportsFolder, const CrashIdentity& identity)
{
    if (reportsFolder.size() + 64 >= sizeof g_prepared.folder)
        return false;
    std::memcpy(g_prepared.folder, reportsFolder.c_str(), reportsFolder.size() + 1);
    copyText(g_prepared.program, identity.program);
    copyText(g_prepared.version, identity.version);
    copyText(g_prepared.serverName, identity.serverName);
    copyText(g_prepared.user, identity.user);

    // The first call of backtrace loads the unwinder, which allocates: do it here, not in the
    // handler.
    void* warm[2];
    ::backtrace(warm, 2);

    // After a stack overflow the thread's own stack has no room left for a handler; SA_ONSTACK
    // below moves onCrash to this one.
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;
    struct sigaction action{};
    action.sa_sigaction = onCrash;
    // SA_SIGINFO selects the three-argument handler, which gets the faulting address. SA_RESETHAND
    // restores the default action on entry, without which the closing raise would come back to
    // onCrash.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) {
        if (::sigaction(s, &action, nullptr) != 0)
            return false;
    }
    g_handling = false;
    return true;
}

}  // namespace platform::crash
