// The preview pane: ListBox1Click and DescribeBitmap. Filled in by the preview's own work.
#include "app/Unit1_Wallpaper.h"

void TForm1::ListBox1Click(QObject*)
{
}

std::string TForm1::DescribeBitmap(const velmora::graphics::Bitmap&)
{
    return {};
}
