// The error of device and container operations: a stable key, an English text, and what the
// case names (a refused container name, the NVMe status of a refused command, the device and
// reason of a failed restart).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quiven {

class DriverError {
public:
    enum class Case {
        containerNameLen,
        containerNameDup,
        connectionError,
        restartEjectFailed,
        restartResetFailed,
        driverObjectDNE,
        driverDNE,
        deviceDNE,
        invalidPassword,
        mismatchPassword,
        incorrectPassword,
        secureEnclaveLockout,
        missingKeyData,
        projectDNE,
        containerDNE,
        containerName,
        notSupported,
        deleteFailed,
        encodeFailed,
        decodeFailed,
        formatFailed,
        kextLoadSuccess,
        kextLoadDNE,
        kextLoadDrel,
        kextLoadError,
        kextLoadAllow,
        kextLoadRestart,
        kextLoadProblem,
        missingFormats,
    };
    static constexpr size_t caseCount = static_cast<size_t>(Case::missingFormats) + 1;

    // A case without payload; the cases with one are made by the functions below.
    constexpr DriverError(Case c) : case_(c) {}

    // The container name that was refused.
    static DriverError containerNameLen(std::string name) { return DriverError(Case::containerNameLen, std::move(name)); }
    static DriverError containerNameDup(std::string name) { return DriverError(Case::containerNameDup, std::move(name)); }
    // A command the device refused with this status code type and status code.
    static DriverError connectionError(uint8_t sct, uint8_t sc) { return DriverError(Case::connectionError, sct, sc); }
    // The device's display name and why its eject failed.
    static DriverError restartEjectFailed(std::string deviceName, std::string reason)
    {
        return DriverError(Case::restartEjectFailed, std::move(deviceName), std::move(reason));
    }
    static DriverError restartResetFailed(std::string reason)
    {
        return DriverError(Case::restartResetFailed, std::move(reason));
    }

    static const DriverError driverObjectDNE;
    static const DriverError driverDNE;
    static const DriverError deviceDNE;
    static const DriverError invalidPassword;
    static const DriverError mismatchPassword;
    static const DriverError incorrectPassword;
    static const DriverError secureEnclaveLockout;
    static const DriverError missingKeyData;
    static const DriverError projectDNE;
    static const DriverError containerDNE;
    static const DriverError containerName;
    static const DriverError notSupported;
    static const DriverError deleteFailed;
    static const DriverError encodeFailed;
    static const DriverError decodeFailed;
    static const DriverError formatFailed;
    static const DriverError kextLoadSuccess;
    static const DriverError kextLoadDNE;
    static const DriverError kextLoadDrel;
    static const DriverError kextLoadError;
    static const DriverError kextLoadAllow;
    static const DriverError kextLoadRestart;
    static const DriverError kextLoadProblem;
    static const DriverError missingFormats;

    Case kind() const { return case_; }
    // Of a connection error; 0 for the other cases.
    uint8_t statusCodeType() const { return sct_; }
    uint8_t statusCode() const { return sc_; }
    // The texts the case names, in order; empty for the cases that name none.
    const std::string& firstText() const { return first_; }
    const std::string& secondText() const { return second_; }

    // "DRIVER_USER_DRIVER_DNE", ...: the localisation key. The two driver-approval cases have a
    // key of their own on macOS 13 and later (ending in "_VENTURA"), chosen each time.
    std::string_view code() const;
    std::string_view code(bool macOSOlderThan13) const;
    // The text in the user's language, with what the case names filled in.
    std::string localizedDescription() const;
    std::string localizedDescription(bool macOSOlderThan13) const;

    bool operator==(const DriverError&) const = default;

private:
    DriverError(Case c, uint8_t sct, uint8_t sc) : case_(c), sct_(sct), sc_(sc) {}
    DriverError(Case c, std::string first, std::string second = {})
        : case_(c), first_(std::move(first)), second_(std::move(second))
    {
    }
    Case case_;
    uint8_t sct_ = 0;
    uint8_t sc_ = 0;
    std::string first_;
    std::string second_;
};

inline const DriverError DriverError::driverObjectDNE{Case::driverObjectDNE};
inline const DriverError DriverError::driverDNE{Case::driverDNE};
inline const DriverError DriverError::deviceDNE{Case::deviceDNE};
inline const DriverError DriverError::invalidPassword{Case::invalidPassword};
inline const DriverError DriverError::mismatchPassword{Case::mismatchPassword};
inline const DriverError DriverError::incorrectPassword{Case::incorrectPassword};
inline const DriverError DriverError::secureEnclaveLockout{Case::secureEnclaveLockout};
inline const DriverError DriverError::missingKeyData{Case::missingKeyData};
inline const DriverError DriverError::projectDNE{Case::projectDNE};
inline const DriverError DriverError::containerDNE{Case::containerDNE};
inline const DriverError DriverError::containerName{Case::containerName};
inline const DriverError DriverError::notSupported{Case::notSupported};
inline const DriverError DriverError::deleteFailed{Case::deleteFailed};
inline const DriverError DriverError::encodeFailed{Case::encodeFailed};
inline const DriverError DriverError::decodeFailed{Case::decodeFailed};
inline const DriverError DriverError::formatFailed{Case::formatFailed};
inline const DriverError DriverError::kextLoadSuccess{Case::kextLoadSuccess};
inline const DriverError DriverError::kextLoadDNE{Case::kextLoadDNE};
inline const DriverError DriverError::kextLoadDrel{Case::kextLoadDrel};
inline const DriverError DriverError::kextLoadError{Case::kextLoadError};
inline const DriverError DriverError::kextLoadAllow{Case::kextLoadAllow};
inline const DriverError DriverError::kextLoadRestart{Case::kextLoadRestart};
inline const DriverError DriverError::kextLoadProblem{Case::kextLoadProblem};
inline const DriverError DriverError::missingFormats{Case::missingFormats};

}  // namespace quiven
