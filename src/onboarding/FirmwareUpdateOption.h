// One firmware choice of the onboarding's firmware step: a catalogue entry to download, or an
// image already in the update folder to install; and the phases of a running update.
#pragma once

#include "cloud/firmware/FirmwareAPIMetadata.h"

#include <filesystem>
#include <string>
#include <variant>

namespace quiven {

struct FirmwareUpdateOption {
    struct Download {
        FirmwareAPIMetadata metadata;
        bool operator==(const Download&) const = default;
    };
    struct Install {
        std::filesystem::path file;
        bool operator==(const Install&) const = default;
    };
    using Source = std::variant<Download, Install>;

    std::string id;
    std::string version;
    Source source;

    bool operator==(const FirmwareUpdateOption&) const = default;
};

enum class FirmwareUpdateProgress { downloading, installing, restarting, waitingForReconnect };

}  // namespace quiven
