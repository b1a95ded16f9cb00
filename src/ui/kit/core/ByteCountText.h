// Byte counts as the views write them: the largest unit whose value is at least 1, with at most
// two fraction digits and no trailing zeros ("400 GB", "1.2 TB", "4 KB"). Storage sizes count in
// powers of 1000, as the devices' capacities do; block and alignment sizes in powers of 1024 with
// the same unit names. Below one kilobyte the count is written in bytes ("1 byte", "512 bytes"),
// and nothing at all is "Zero KB".
#pragma once

#include <cstdint>
#include <string>

namespace quiven {

enum class ByteCountStyle { decimal, binary };

std::string byteCountText(int64_t bytes, ByteCountStyle style = ByteCountStyle::decimal);

}  // namespace quiven
