// Text fonts rendered from a face with FreeType.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fontgen {

// Renders the label's character set (32-126, 160-383 and the punctuation the labels use) of the
// face at path, size px pixels, into a blob. Codes the face lacks are left out; the space is
// always there. Returns false with a message in error.
bool renderTextFont(const std::string& path, unsigned px, std::vector<uint8_t>& blob, std::string& error);

// The codes a text font covers, ascending.
std::vector<uint16_t> textFontCodes();

}  // namespace fontgen
