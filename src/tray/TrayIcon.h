#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace velmora {

// The shell's notification-icon record (88 bytes, 32-bit handles) and its values.
using TNotifyIconData = platform::NotifyIconData;

inline constexpr std::uint32_t NIM_ADD = platform::kNotifyIconAdd;
inline constexpr std::uint32_t NIM_DELETE = platform::kNotifyIconDelete;
inline constexpr std::uint32_t NIF_MESSAGE = platform::kNotifyIconMessage;
inline constexpr std::uint32_t NIF_ICON = platform::kNotifyIconIcon;
inline constexpr std::uint32_t NIF_TIP = platform::kNotifyIconTip;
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
