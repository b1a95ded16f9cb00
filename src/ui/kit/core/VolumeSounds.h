// The volume mount and unmount sounds, played when a container is handed over between hosts.
// Any thread may call them: each enqueues its sound on the audio queue and returns at once, and
// the sounds play one after the other in call order. A missing or unreadable file plays nothing
// and reports nothing.
#pragma once

#include "platform/dispatch/Dispatch.h"

#include <string>

namespace quiven {

void playMountSound();    // "Volume Mount.aif"
void playUnmountSound();  // "Volume Unmount.aif"

// The serial queue "com.quiven.queue.audio", made on first use.
const platform::dispatch::Queue& audioQueue();
// The folder of the two sound files: $QUIVEN_SOUND_DIR, else "sounds" in the resource folder;
// read on first use.
const std::string& soundFolder();

}  // namespace quiven
