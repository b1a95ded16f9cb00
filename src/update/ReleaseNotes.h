// The release-note text the update window shows for a catalogue entry: the entry's own notes,
// their first line as a centred heading, or a generic note that links to the cloud portal's
// download page.
#pragma once

#include "cloud/firmware/FirmwareAPIMetadata.h"
#include "foundation/gui/AttributedString.h"

#include <optional>

namespace quiven {

// Plain text in runs; never fails.
AttributedString releaseNotesText(const std::optional<FirmwareAPIMetadata>& entry);

}  // namespace quiven
