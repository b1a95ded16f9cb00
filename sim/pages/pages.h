// Generators of the binary pages the stand-in device returns: NVMe error log entries, I/O trace
// records, the device message log, the flash fault table, the SMART/health page and container
// table entries. Each fills the given buffer from a few parameters (counts, seeds, times), zeroes
// what it does not use, writes only whole records, and returns the bytes of the records written
// (the terminating zero record, where the page has one, is left in the zeroed rest). The same
// parameters give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim::pages {

struct NamespaceExtent {
    uint32_t nsid;
    uint64_t blocks;
};

// Error log, newest first: error counts count..1; I/O errors on queues 1-3, admin errors on 0.
// I/O errors name one of the given namespaces and an LBA inside it; an empty list gives admin
// errors only, no list namespaces 1-4 and LBAs below 2^32.
size_t fillErrorLog(std::span<uint8_t> out, unsigned count, uint64_t seed,
                    const std::vector<NamespaceExtent>* namespaces = nullptr);

// I/O trace from startHrtime (nanoseconds, nonzero), a few microseconds apart; mostly reads and
// writes on queues 1-3, now and then an admin command on queue 0 or a failed command.
size_t fillIoTrace(std::span<uint8_t> out, unsigned count, uint64_t seed, uint64_t startHrtime);

// Device message log with sequence numbers 1..count from startTodUs (microseconds since 1970).
size_t fillDeviceLog(std::span<uint8_t> out, unsigned count, uint64_t seed, uint64_t startTodUs);

// Flash fault table of count distinct locations in ascending address order, each with one or two
// media flags.
size_t fillFaultTable(std::span<uint8_t> out, unsigned count, uint64_t seed);

struct SmartValues {
    uint16_t compositeKelvin = 308;
    uint8_t criticalWarning = 0;
    uint8_t availableSpare = 100;
    uint8_t spareThreshold = 10;
    uint8_t percentUsed = 1;
    uint64_t powerOnHours = 1200;
    uint64_t powerCycles = 85;
    uint64_t dataUnitsRead = 5'000'000;
    uint64_t dataUnitsWritten = 3'000'000;
    uint64_t hostReads = 0, hostWrites = 0;  // commands
    uint64_t mediaErrors = 0;
    uint64_t errorEntries = 0;               // error log entries over the device's life
    std::vector<uint16_t> sensorKelvin;      // at most eight; empty: readings around the composite
};

// SMART/health page (512 bytes needed; a smaller buffer is only zeroed and 0 returned); without
// sensor readings the eight sensors read a few kelvin around the composite temperature.
size_t fillSmartPage(std::span<uint8_t> out, const SmartValues& values);

struct ContainerHost {
    uint8_t guid[16];  // device order
    std::string path;  // cut to the area
};

struct ContainerValues {
    uint8_t version = 1;
    uint8_t lbaf = 0;
    uint8_t passwordState = 0;
    uint8_t flags = 0;
    uint32_t nsid = 1;
    uint64_t sizeBytes = 0;
    uint64_t created = 0;   // device seconds
    uint64_t modified = 0;  // device seconds
    uint8_t nguid[16] = {};
    uint8_t dguid[16] = {};
    uint8_t project[16] = {};
    std::string name;  // cut to the area
    std::vector<ContainerHost> hosts;  // at most 8 are kept
    uint32_t keyVersion = 1;
};

// One container table entry (1944 bytes needed; a smaller buffer is only zeroed and 0 returned).
size_t fillContainerEntry(std::span<uint8_t> out, const ContainerValues& values);

}  // namespace sim::pages
