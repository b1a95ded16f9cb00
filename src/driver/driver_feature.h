// Inside the feature commands: what one SET FEATURES request carries, and the frame every
// device and container setting runs in.
#pragma once

#include "driver/driver_cmd_util.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "driver/driver_op.h"
#include "driver/wire.h"

// The data page of a feature request.
enum driver_feature_data : uint8_t {
    DRIVER_FEATURE_NO_DATA = 0,  // no data
    DRIVER_FEATURE_TEXT,         // the text with its terminator; a text that does not fit is refused
    DRIVER_FEATURE_TEXT_CUT,     // the text cut to the page, ending with its terminator
    DRIVER_FEATURE_NAME,         // the text normalised as a container name; refused when it does not fit
    DRIVER_FEATURE_BYTES,        // size bytes at the start of the page
};

// Runs a SET FEATURES command (stage 4) through the connection's controller: CDW10 the feature
// id (with the save bit when save), CDW11 value, and the data page of the kind.
// size counts the bytes of DRIVER_FEATURE_BYTES; a null text is sent empty.
void driver_feature_cmd(uint32_t con, uint16_t cntlid, uint32_t nsid, uint8_t fid, bool save, uint64_t value,
                        driver_feature_data kind, const void* data, size_t size, driver_cb cb, void* ctx);

