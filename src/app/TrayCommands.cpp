// The notification-area icon and the tray menu.
#include "app/Unit1_Wallpaper.h"

#include "tray/NotifyArea.h"
#include "widgets/Dialogs.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

#include <cstring>

namespace {

constexpr char kTrayTip[] = "Wallpaper Auto Change, Right Click for menu";
static_assert(sizeof kTrayTip <= sizeof(velmora::TNotifyIconData::szTip), "the tooltip fits its field");

} // namespace

void TForm1::MinimizeToTray()
{
    FTrayIconData = {};
    FTrayIconData.cbSize = sizeof(velmora::TNotifyIconData);
    FTrayIconData.hWnd = velmora::tray::handleOf(this);
    FTrayIconData.uID = 0;
    FTrayIconData.uFlags = velmora::NIF_MESSAGE | velmora::NIF_ICON | velmora::NIF_TIP;
    FTrayIconData.uCallbackMessage = velmora::WM_USER;
    FTrayIconData.hIcon = velmora::tray::mainIconHandle();
    std::memcpy(FTrayIconData.szTip, kTrayTip, sizeof kTrayTip);

    if (!velmora::shellNotifyIcon(velmora::NIM_ADD, FTrayIconData)) {
        // No notification area to stand in for the window (or it refused the icon): hiding the
        // window now would leave no way back, so it goes to the taskbar instead.
        showMinimized();
        return;
    }
    velmora::tray::showApplicationWindow(velmora::tray::SW_HIDE);
    hide();
}

void TForm1::RestoreFromTray()
{
    FTrayIconData.uFlags = 0;
    velmora::shellNotifyIcon(velmora::NIM_DELETE, FTrayIconData);
    velmora::tray::showApplicationWindow(velmora::tray::SW_RESTORE);
    showNormal();
    raise();
    activateWindow();
}

namespace {

velmora::platform::WindowSystem windowSystem()
{
    const QString name = QGuiApplication::platformName();
    if (name == QLatin1String("xcb"))
        return velmora::platform::WindowSystem::X11;
    if (name.startsWith(QLatin1String("wayland")))
        return velmora::platform::WindowSystem::Wayland;
    return velmora::platform::WindowSystem::Other;
}

} // namespace

void TForm1::BringToFront(const velmora::platform::ActivationRequest& Request)
{
    // Withdrawn into the notification area, the window comes back as "Restore Form" brings it.
    if (!velmora::tray::applicationWindowShown())
        RestoreFromTray();
    else if (isHidden() || isMinimized())
        showNormal();
    // The map request has to reach the window system before the activation that names it.
    QGuiApplication::sync();
    velmora::platform::prepareWindowActivation(windowSystem(), winId(), Request);
    raise();
    activateWindow();
}

void TForm1::NotifyAreaGone()
{
    // Back as "Restore Form" brings it; an area that appears later changes nothing until the
    // user withdraws the window again.
    if (!velmora::tray::applicationWindowShown())
        RestoreFromTray();
}

void TForm1::WMTrayIcon(std::uintptr_t, std::intptr_t lParam)
{
    switch (lParam) {
    case velmora::tray::WM_LBUTTONDBLCLK:
        RestoreFromTray();
        break;
    case velmora::tray::WM_RBUTTONDOWN:
        velmora::widgets::popupMenu(*PopupMenu1, QCursor::pos());
        break;
    default:
        break;
    }
}

void TForm1::CHButton5Click(QObject*)
{
    MinimizeToTray();
}

void TForm1::RestoreForm1Click(QObject*)
{
    RestoreFromTray();
}

void TForm1::Exit2Click(QObject*)
{
    QuitProgram();
}
