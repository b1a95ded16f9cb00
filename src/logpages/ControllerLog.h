// The controller's catalogue of log pages: for each page id its name, its kind of content and
// which diagnostic captures read it.
#pragma once

#include "driver/wire.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quiven {

enum class ControllerLogType { text, json, syslog, ioqlog, errlog, blob, unsupported };

struct ControllerLog {
    uint8_t lid = 0;
    std::string name;
    ControllerLogType type = ControllerLogType::unsupported;
    bool onDemand = false;
    bool periodic = false;
    bool onFault = false;

    // All 55 pages in ascending id order; built once, read-only afterwards.
    static std::span<const ControllerLog> catalogue();
    // The catalogue entry with this id, none for an id outside the table.
    static std::optional<ControllerLog> lookup(uint8_t lid);
    // The entry a page read uses: the caller's kind when given (name "unknown", no flags),
    // else the catalogue entry, else an "unknown" unsupported entry.
    static ControllerLog forRead(uint8_t lid, std::optional<ControllerLogType> kind = std::nullopt);

    // 100 MiB for the core image, 1 MiB for every other page.
    size_t bufferSize() const { return lid == DRIVER_LID_CORE ? size_t{104857600} : size_t{1048576}; }
    // The bytes a completed read yields: up to the first NUL for text and JSON pages, the whole
    // buffer otherwise.
    std::span<const uint8_t> pageBytes(std::span<const uint8_t> buffer) const;
};

}  // namespace quiven
