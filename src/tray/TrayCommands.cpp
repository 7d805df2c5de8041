// The notification-area icon and the tray menu. Filled in by the tray's own work.
#include "app/Unit1_Wallpaper.h"

void TForm1::MinimizeToTray()
{
}

void TForm1::RestoreFromTray()
{
}

void TForm1::WMTrayIcon(std::uintptr_t, std::intptr_t)
{
}

void TForm1::CHButton5Click(QObject*)
{
}

void TForm1::RestoreForm1Click(QObject*)
{
}

void TForm1::Exit2Click(QObject*)
{
}
