// The error of every operation of the Kelvora manager, with a fixed English text per case.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class KelvoraError {
public:
    enum class Case {
        requestFailed,
        missingPublicKeyXY,
        couldntDeleteKelvoraData,
        couldntDeletePaskey,
        couldntFindTeamID,
        kelvoraSignatureUnverifiable,
    };

    static KelvoraError requestFailed(std::string detail) { return {Case::requestFailed, std::move(detail)}; }
    static KelvoraError missingPublicKeyXY() { return {Case::missingPublicKeyXY, {}}; }
    static KelvoraError couldntDeleteKelvoraData() { return {Case::couldntDeleteKelvoraData, {}}; }
    static KelvoraError couldntDeletePaskey() { return {Case::couldntDeletePaskey, {}}; }
    static KelvoraError couldntFindTeamID() { return {Case::couldntFindTeamID, {}}; }
    static KelvoraError kelvoraSignatureUnverifiable() { return {Case::kelvoraSignatureUnverifiable, {}}; }

    Case kind() const { return kind_; }
    // The detail of requestFailed; empty for the other cases.
    const std::string& detail() const { return detail_; }

    // "KELVORA_REQUEST_FAILED", "KELVORA_PUBLIC_KEY_XY", ...
    std::string_view code() const;
    // "Kelvora request failed: " followed by the detail, "Failed to export public key X/Y.", ...
    std::string errorDescription() const;
    std::string localizedDescription() const { return errorDescription(); }

    bool operator==(const KelvoraError&) const = default;

private:
    KelvoraError(Case kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Case kind_;
    std::string detail_;
};

}  // namespace quiven
