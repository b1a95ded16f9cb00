// The error of device operations: a stable key, an English text, and for a refused command the
// NVMe status it was refused with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quiven {

class DriverError {
public:
    enum class Case {
        driverDNE,
        driverObjectDNE,
        deviceDNE,
        containerDNE,
        containerName,
        decodeFailed,
        encodeFailed,
        formatFailed,
        notSupported,
        incorrectPassword,
        secureEnclaveLockout,
        missingKeyData,
        connectionError,
    };

    constexpr DriverError(Case c) : case_(c) {}
    // A command the device refused with this status code type and status code.
    static constexpr DriverError connectionError(uint8_t sct, uint8_t sc)
    {
        return DriverError(Case::connectionError, sct, sc);
    }

    static const DriverError driverDNE;
    static const DriverError driverObjectDNE;
    static const DriverError deviceDNE;
    static const DriverError containerDNE;
    static const DriverError containerName;
    static const DriverError decodeFailed;
    static const DriverError encodeFailed;
    static const DriverError formatFailed;
    static const DriverError notSupported;
    static const DriverError incorrectPassword;
    static const DriverError secureEnclaveLockout;
    static const DriverError missingKeyData;

    Case kind() const { return case_; }
    // Of a connection error; 0 for the other cases.
    uint8_t statusCodeType() const { return sct_; }
    uint8_t statusCode() const { return sc_; }

    // "DRIVER_USER_DRIVER_DNE", ...
    std::string_view code() const;
    // A connection error names the status in words ("... device: incorrect password").
    std::string localizedDescription() const;

    bool operator==(const DriverError&) const = default;

private:
    constexpr DriverError(Case c, uint8_t sct, uint8_t sc) : case_(c), sct_(sct), sc_(sc) {}
    Case case_;
    uint8_t sct_ = 0;
    uint8_t sc_ = 0;
};

inline constexpr DriverError DriverError::driverDNE{Case::driverDNE};
inline constexpr DriverError DriverError::driverObjectDNE{Case::driverObjectDNE};
inline constexpr DriverError DriverError::deviceDNE{Case::deviceDNE};
inline constexpr DriverError DriverError::containerDNE{Case::containerDNE};
inline constexpr DriverError DriverError::containerName{Case::containerName};
inline constexpr DriverError DriverError::decodeFailed{Case::decodeFailed};
inline constexpr DriverError DriverError::encodeFailed{Case::encodeFailed};
inline constexpr DriverError DriverError::formatFailed{Case::formatFailed};
inline constexpr DriverError DriverError::notSupported{Case::notSupported};
inline constexpr DriverError DriverError::incorrectPassword{Case::incorrectPassword};
inline constexpr DriverError DriverError::secureEnclaveLockout{Case::secureEnclaveLockout};
inline constexpr DriverError DriverError::missingKeyData{Case::missingKeyData};

}  // namespace quiven
