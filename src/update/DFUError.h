// The error of a recovery-firmware backup or restore that the device ran and reported as failed,
// or that did not end in time.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class DFUError {
public:
    enum class Case { jobError };

    static DFUError jobError() { return DFUError(Case::jobError); }

    Case kind() const { return case_; }
    // The localisation key: "DFU_JOB_ERROR".
    std::string_view code() const;
    // "The operation failed." in the user's language.
    std::string localizedDescription() const;

    bool operator==(const DFUError&) const = default;

private:
    explicit DFUError(Case c) : case_(c) {}
    Case case_;
};

}  // namespace quiven
