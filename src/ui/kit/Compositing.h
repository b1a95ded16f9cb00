// Whether what a window leaves transparent shows what lies beneath it on its screen. On X that
// takes a compositing manager (an owner of the screen's _NET_WM_CM_S<n> selection); without
// one, the transparent parts of a window are drawn black. Other platforms compose always.
#pragma once

namespace quiven::kit {

bool screenComposites();

}  // namespace quiven::kit
