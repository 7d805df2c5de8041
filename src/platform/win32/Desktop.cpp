#include "platform/platform.h"
#include "platform/win32/Win32.h"

namespace velmora::platform {

bool setDesktopWallpaper(const std::string& bitmapPath)
{
    // The call takes a non-const pointer although it only reads the path.
    std::string path = bitmapPath;
    return SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, path.data(), SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) != FALSE;
}

DesktopFailure lastDesktopWallpaperFailure()
{
    // The call's result is not looked at on Windows, as the system's own desktop reports
    // nothing the user could act on.
    return DesktopFailure::NoReason;
}

int screenBitsPerPixel()
{
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 32;
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return bits > 0 ? bits : 32;
}

} // namespace velmora::platform
