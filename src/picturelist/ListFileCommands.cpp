// The list options menu's list-file commands. Filled in by the list file's own work.
#include "app/Unit1_Wallpaper.h"

void TForm1::SaveCurrentList1Click(QObject*)
{
}

void TForm1::LoadAList1Click(QObject*)
{
}
