// What an update product offers, and in which state the update window holds it.
#pragma once

#include "cloud/firmware/FirmwareAPIMetadata.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

enum class UpdateType { invalid, download, install, restart };

// Downloaded image files of the image store (newest first), or catalogue entries to download.
struct UpdateImages {
    enum class Kind { install, download };

    static UpdateImages install(std::vector<std::filesystem::path> files) { return {Kind::install, std::move(files), {}}; }
    static UpdateImages download(std::vector<FirmwareAPIMetadata> entries) { return {Kind::download, {}, std::move(entries)}; }

    Kind kind = Kind::download;
    std::vector<std::filesystem::path> files;     // install
    std::vector<FirmwareAPIMetadata> entries;     // download

    size_t count() const { return kind == Kind::install ? files.size() : entries.size(); }
    // With exactly one image: its full version (an entry) or its file name (a file); else none.
    std::optional<std::string> singleVersion() const;

    bool operator==(const UpdateImages&) const = default;
};

}  // namespace quiven
