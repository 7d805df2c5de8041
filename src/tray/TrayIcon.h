#pragma once

#include <cstdint>

namespace velmora {

// The shell's notification-icon record in its first, 88-byte form. Handles are 32 bits wide, as
// in the record the shell's ANSI call takes.
struct TNotifyIconData {
    std::uint32_t cbSize;
    std::uint32_t hWnd;
    std::uint32_t uID;
    std::uint32_t uFlags;
    std::uint32_t uCallbackMessage;
    std::uint32_t hIcon;
    char szTip[64];
};
static_assert(sizeof(TNotifyIconData) == 88, "the notification-icon record is 88 bytes");

inline constexpr std::uint32_t NIM_ADD = 0;
inline constexpr std::uint32_t NIM_DELETE = 2;
inline constexpr std::uint32_t NIF_MESSAGE = 1;
inline constexpr std::uint32_t NIF_ICON = 2;
inline constexpr std::uint32_t NIF_TIP = 4;
inline constexpr std::uint32_t WM_USER = 1024;

// Shell_NotifyIconA. The tray layer installs the real operation; until it does, every request
// fails the way a request for an icon that is not shown fails.
using ShellNotifyIconProc = bool (*)(std::uint32_t message, TNotifyIconData& data);

inline ShellNotifyIconProc& shellNotifyIconProc()
{
    static ShellNotifyIconProc proc = nullptr;
    return proc;
}

inline ShellNotifyIconProc setShellNotifyIcon(ShellNotifyIconProc proc)
{
    ShellNotifyIconProc previous = shellNotifyIconProc();
    shellNotifyIconProc() = proc;
    return previous;
}

inline bool shellNotifyIcon(std::uint32_t message, TNotifyIconData& data)
{
    const ShellNotifyIconProc proc = shellNotifyIconProc();
    return proc ? proc(message, data) : false;
}

} // namespace velmora
