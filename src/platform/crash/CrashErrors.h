// Non-fatal errors handed to the crash and error reporter. Once the reporter has started, each
// becomes a local report beside the crash reports (the same form, an "error" line in place of the
// signal) and goes out with them at the next start; before that it is only seen by the captures.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crash {

struct CrashIdentity;

// Callable from any thread; line breaks in the description become blanks.
void captureError(std::string_view description);

// Where started reporters keep the error reports (called by start()).
void keepErrorsIn(const std::string& reportsFolder, const CrashIdentity& identity);

// For tests: every error captured while an instance lives, in order.
class ScopedErrorCapture {
public:
    ScopedErrorCapture();
    ~ScopedErrorCapture();
    ScopedErrorCapture(const ScopedErrorCapture&) = delete;
    ScopedErrorCapture& operator=(const ScopedErrorCapture&) = delete;

    std::vector<std::string> errors() const;

private:
    friend void captureError(std::string_view description);
    mutable std::mutex m_;
    std::vector<std::string> errors_;
};

}  // namespace platform::crash
