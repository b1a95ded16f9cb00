// Whether the application may quit now: false while a diagnostic capture runs, which sets it when
// it starts and clears it when it ends. Read by the application delegate on every quit request.
#pragma once

#include <atomic>

namespace quiven {

class AppTerminationManager {
public:
    // Made on first use; lives for the process.
    static AppTerminationManager& shared();

    bool canTerminate() const { return canTerminate_.load(); }
    void setCanTerminate(bool value) { canTerminate_.store(value); }

private:
    AppTerminationManager() = default;
    std::atomic<bool> canTerminate_{true};
};

}  // namespace quiven
