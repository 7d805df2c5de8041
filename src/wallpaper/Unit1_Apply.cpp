// Applying pictures as wallpaper and the auto change. Filled in by the wallpaper's own work.
#include "app/Unit1_Wallpaper.h"

void TForm1::SetWallpaper(const std::string&, const std::string&, const std::string&)
{
}

void TForm1::ConvertJpegToBitmap(const std::string&, const std::string&)
{
}

void TForm1::ButtonApplyClick(QObject*)
{
}

void TForm1::ChangeWallpaper1Click(QObject*)
{
}

void TForm1::CHButton3Click(QObject*)
{
}

void TForm1::ApplyTimerInterval()
{
}

void TForm1::TimerAutoChangeWallpaperTimer(QObject*)
{
}
