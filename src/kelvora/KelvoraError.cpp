/*
 * Maps each error case to a stable code and an English text through two parallel switches, so a
 * new case needs an entry in both.
 */
#include "kelvora/KelvoraError.h"

namespace quiven {

std::string_view KelvoraError::code() const
{
    switch (kind_) {
    case Case::requestFailed: return "KELVORA_REQUEST_FAILED";
    case Case::missingPublicKeyXY: return "KELVORA_PUBLIC_KEY_XY";
    case Case::couldntDeleteKelvoraData: return "KELVORA_DELETE_DATA";
    case Case::couldntDeletePaskey: return "KELVORA_DELETE_PASSKEY";
    case Case::couldntFindTeamID: return "KELVORA_TEAM_ID";
    case Case::kelvoraSignatureUnverifiable: return "KELVORA_SIGNATURE_UNVERIFIABLE";
    }
    // Reached only if kind_ holds a value outside the enumerators; such a value reports the
    // general request failure.
    return "KELVORA_REQUEST_FAILED";
}

std::string KelvoraError::errorDescription() const
{
    switch (kind_) {
    // The one case that uses detail_: a detail of "timeout" gives "Kelvora request failed:
    // timeout".
    case Case::requestFailed: return "Kelvora request failed: " + detail_;
    case Case::missingPublicKeyXY: return "Failed to export public key X/Y.";
    case Case::couldntDeleteKelvoraData: return "Failed to delete kelvora data.";
    case Case::couldntDeletePaskey: return "Failed to delete passkey.";
    case Case::couldntFindTeamID: return "Missing TeamIDPrefix in Info.plist.";
    case Case::kelvoraSignatureUnverifiable:
        return "Kelvora signature could not be verified because org public keys are unavailable.";
    }
    return {};
}

}  // namespace quiven
