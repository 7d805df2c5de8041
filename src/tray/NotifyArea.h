#pragma once

#include "tray/TrayIcon.h"

#include <QIcon>

#include <cstdint>
#include <functional>
#include <optional>

class QSystemTrayIcon;
class QWidget;

namespace velmora::tray {

// The notification area. The icon record stays plain data (TrayIcon.h); this layer gives windows
// and icons the 32-bit handles the record carries and carries out the record's add and delete:
// on Windows through the shell itself (NotifyAreaShell.cpp, with the real window and icon
// handles), elsewhere through Qt's tray icon (NotifyAreaQt.cpp, with handles of its own).

// A stable, non-zero 32-bit handle for a window, the same for the window's whole life. A
// handle is never reused, so a stale one finds nothing.
std::uint32_t handleOf(QWidget* window);
// The window behind a handle, or nullptr when there is none (any more).
QWidget* windowOf(std::uint32_t handle);

// What a window does with a message posted to it (the icon's callback message among them): the
// window registers it, since the notification area lies below the windows and cannot know them.
using WindowMessageHandler = std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;
// Replaces the window's handler; it is dropped when the window is destroyed.
void setWindowMessageHandler(QWidget* window, WindowMessageHandler handler);

// The same for icons: a handle per distinct picture, and the picture behind a handle (a null
// icon when the handle is unknown).
std::uint32_t handleOfIcon(const QIcon& icon);
QIcon iconOf(std::uint32_t handle);

// The program's main icon (32 x 32, the 16 VGA colours), and its handle.
QIcon mainIcon();
std::uint32_t mainIconHandle();

// Installs the notification-area operation behind velmora::shellNotifyIcon and makes the main
// icon the application's icon (every window, the taskbar). Call once, after QApplication exists.
void installNotifyArea();

// The operation itself, for callers that hold it as a ShellNotifyIconProc.
//   NIM_ADD: a new icon for (hWnd, uID). Fails when cbSize is not the record's size, when hWnd
//     names no window, when that window already has an icon with that id, or when there is no
//     notification area to show it in. uFlags says which of uCallbackMessage (NIF_MESSAGE),
//     hIcon (NIF_ICON) and szTip (NIF_TIP) are valid.
//   NIM_DELETE: removes the icon that (hWnd, uID) names; fails when there is none.
//   Anything else fails.
// Mouse events over an icon added with NIF_MESSAGE are posted to its window as the callback
// message, with wParam the icon's id and lParam the mouse message (see MouseMessage).
bool notifyIcon(std::uint32_t message, TNotifyIconData& data);

// The mouse messages the callback carries in lParam.
enum MouseMessage : std::int32_t {
    WM_LBUTTONDOWN = 513,
    WM_LBUTTONUP = 514,
    WM_LBUTTONDBLCLK = 515,
    WM_RBUTTONDOWN = 516,
    WM_MBUTTONDOWN = 519,
};

// Posted to an icon's window when the notification area the icon was shown in has gone (the
// panel ended, its tray was taken off) and none took its place: nobody can see the icon any
// more. wParam is the icon's id. Nothing is posted when an area appears again.
inline constexpr std::uint32_t WM_NOTIFYAREAGONE = 0x8000 + 0x0101; // in WM_APP's range

// Where Qt shows the icons: looks whether the notification area is still there and tells the
// icons' windows when it has gone. Runs every second while an icon is shown; tests call it.
void checkNotifyArea();

// True when a notification area is there to show icons in (on Windows the shell answers when
// asked to show one). Tests may decide it for the offscreen platform, which has none;
// std::nullopt asks the platform again.
bool notifyAreaAvailable();
void overrideNotifyAreaAvailable(std::optional<bool> available);

// The Qt icon shown for (hWnd, uID), or nullptr (always, where the shell shows the icons): lets
// tests act as the user over the icon.
QSystemTrayIcon* trayIconFor(std::uint32_t hWnd, std::uint32_t uID);
// How many icons are shown.
int iconCount();

// ShowWindow on the application window, which carries the program's taskbar entry.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_RESTORE = 9;
// On X11 the taskbar lists the visible top-level windows themselves; there is no separate
// application window. So hiding the main window is what removes the entry and showing it again
// is what brings it back, and this call only records which of the two was asked for last.
void showApplicationWindow(int command);
// False after SW_HIDE until the next SW_RESTORE.
bool applicationWindowShown();

} // namespace velmora::tray
