// The volume sounds the hand-over plays when it attaches or gives up a container here. The model
// library holds no user interface: an application binds the two to its sounds; unbound they are
// silent. Playing never waits for the sound.
#pragma once

#include <functional>

namespace quiven {

class VolumeSounds {
public:
    using Hook = std::function<void()>;

    // Either may be empty (silent). Safe from any thread.
    static void bind(Hook mount, Hook unmount);
    static void playVolumeMount();
    static void playVolumeUnmount();
};

}  // namespace quiven
