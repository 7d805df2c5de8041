#pragma once

#include <string>

namespace velmora::platform::desktop {

// True when the Wayland compositor of $WAYLAND_DISPLAY offers the global `interface` (for
// example "zwlr_layer_shell_v1", which a background program such as swaybg needs). Speaks the
// few Wayland messages this takes itself, so no client library is needed. False without a
// compositor.
bool waylandHasGlobal(const std::string& interface);

} // namespace velmora::platform::desktop
