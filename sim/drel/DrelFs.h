// The FUSE callbacks behind DrelMount.
#pragma once

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <thread>

#include "sim/drel/DrelMount.h"

namespace sim::drel {

struct DrelMount::State {
    int root = -1;  // the volume folder
    CapsuleChannel* channel = nullptr;
    uint32_t blockSize = 0;
    struct fuse* fuse = nullptr;
    bool detached = false;  // out of the file tree; the loop may still run
    std::thread loop;
};

const fuse_operations& drelFsOperations();

}  // namespace sim::drel
