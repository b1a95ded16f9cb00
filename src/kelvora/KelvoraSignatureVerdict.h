// What a signature check of a stored Kelvora token concludes: a usable organisation key verifies
// it, usable keys exist and none verifies it, or no usable key was available to judge it.
#pragma once

namespace quiven {

enum class KelvoraSignatureVerdict { valid, invalid, unverifiable };

}  // namespace quiven
