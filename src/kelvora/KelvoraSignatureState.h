// The signature judgement in a project's security summary.
#pragma once

namespace quiven {

enum class KelvoraSignatureState {
    unknown,       // nothing was judged: no record is stored
    valid,         // one of the organisation's signing keys verifies the token
    invalid,       // no signing key verifies it; the record and key pair were deleted
    unverifiable,  // not judged for lack of usable keys
};

}  // namespace quiven
