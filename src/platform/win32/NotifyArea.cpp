#include "platform/platform.h"

#include "platform/win32/Win32.h"

#include <shellapi.h>

#include <cstring>

namespace velmora::platform {

bool shellNotifyIcon(std::uint32_t message, const NotifyIconData& data)
{
    if (data.cbSize != sizeof(NotifyIconData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The system's record has pointer-wide handles; its first form ends with the tooltip, and
    // that size tells the shell which fields it may read.
    NOTIFYICONDATAA native{};
    native.cbSize = NOTIFYICONDATAA_V1_SIZE;
    native.hWnd = reinterpret_cast<HWND>(nativeHandle(data.hWnd));
    native.uID = data.uID;
    native.uFlags = data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    native.uCallbackMessage = data.uCallbackMessage;
    native.hIcon = reinterpret_cast<HICON>(nativeHandle(data.hIcon));
    static_assert(sizeof native.szTip >= sizeof data.szTip);
    // The record's field need not end in NUL; the system's always does.
    std::memcpy(native.szTip, data.szTip, sizeof data.szTip - 1);
    native.szTip[sizeof data.szTip - 1] = '\0';
    return Shell_NotifyIconA(message, &native) != FALSE;
}

std::uint32_t recordedHandle(std::uintptr_t nativeHandle)
{
    return static_cast<std::uint32_t>(nativeHandle);
}

std::uintptr_t nativeHandle(std::uint32_t recordedHandle)
{
    // Handles travel between 32 and 64 bits sign-extended (as LongToHandle does).
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int32_t>(recordedHandle)));
}

WindowMessage windowMessageOf(const void* nativeMessage)
{
    const auto* msg = static_cast<const MSG*>(nativeMessage);
    WindowMessage out;
    out.hWnd = recordedHandle(reinterpret_cast<std::uintptr_t>(msg->hwnd));
    out.message = msg->message;
    out.wParam = msg->wParam;
    out.lParam = msg->lParam;
    return out;
}

std::uint32_t taskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessageA("TaskbarCreated");
    return message;
}

} // namespace velmora::platform
