// The error of the disk and volume operations; the first four name the volume, disk or
// container concerned.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class StorageError {
public:
    enum class Case { unmountFailed, ejectFailed, mountFailed, importFailed, noObject, noMedia, noDisk };

    static StorageError unmountFailed(std::string name) { return {Case::unmountFailed, std::move(name)}; }
    static StorageError ejectFailed(std::string name) { return {Case::ejectFailed, std::move(name)}; }
    static StorageError mountFailed(std::string name) { return {Case::mountFailed, std::move(name)}; }
    static StorageError importFailed(std::string name) { return {Case::importFailed, std::move(name)}; }
    static StorageError noObject() { return {Case::noObject, {}}; }
    static StorageError noMedia() { return {Case::noMedia, {}}; }
    static StorageError noDisk() { return {Case::noDisk, {}}; }

    Case kind() const { return case_; }
    // The volume, disk or container named; empty for the last three cases.
    const std::string& name() const { return name_; }

    // "STORAGE_UNMOUNT_FAILED", ...
    std::string_view code() const;
    std::string localizedDescription() const;

    bool operator==(const StorageError&) const = default;

private:
    StorageError(Case c, std::string name) : case_(c), name_(std::move(name)) {}
    Case case_;
    std::string name_;
};

}  // namespace quiven
