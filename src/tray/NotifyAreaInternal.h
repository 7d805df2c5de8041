#pragma once
// Shared by the notification-area layer's files: NotifyArea.cpp holds what every system has,
// NotifyAreaQt.cpp and NotifyAreaShell.cpp the two ways of showing the icon.

#include <cstdint>
#include <optional>

namespace velmora::tray {

// Posts a window message to the window behind a handle, for its handler to run from the event
// loop. Nothing happens when the handle names no window (any more).
void postToWindow(std::uint32_t hWnd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// What a test decided about the notification area, if it did.
std::optional<bool> forcedNotifyAreaAvailable();

// Whatever the way of showing icons needs once QApplication exists.
void installNotifyAreaBackend();

} // namespace velmora::tray
