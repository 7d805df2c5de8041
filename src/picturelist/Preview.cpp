// The preview pane: the selected entry loaded in full, shown fitted in the preview panel, its
// name and size written into the information panel.
#include "app/Unit1_Wallpaper.h"

#include "common/Error.h"
#include "graphics/Picture.h"
#include "picturelist/FitRule.h"
#include "platform/platform.h"
#include "widgets/Hourglass.h"

#include <QImage>
#include <QString>

#include <cstring>
#include <string>
#include <string_view>

namespace {

using velmora::graphics::Bitmap;

// Image1's own copy of a 24-bit bitmap. The bitmap's rows are blue-green-red padded to four
// bytes, which is exactly QImage's BGR888 layout, so a large picture costs one block copy
// rather than a pass per pixel.
QImage imageOf(const Bitmap& bitmap)
{
    if (bitmap.empty())
        return QImage();
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_BGR888);
    if (image.isNull())
        throw velmora::Error("Out of memory");
    const std::size_t rowBytes = std::size_t(bitmap.width()) * 3;
    if (std::size_t(image.bytesPerLine()) == bitmap.stride()) {
        std::memcpy(image.bits(), bitmap.scanLine(0), bitmap.stride() * std::size_t(bitmap.height()));
    } else {
        for (int y = 0; y < bitmap.height(); ++y)
            std::memcpy(image.scanLine(y), bitmap.scanLine(y), rowBytes);
    }
    return image;
}

// The name part of a list entry: what follows the last folder delimiter, or the whole entry.
std::string_view fileNameOf(std::string_view entry)
{
    for (std::size_t i = entry.size(); i > 0; --i)
        if (velmora::platform::isPathDelimiter(entry[i - 1]))
            return entry.substr(i);
    return entry;
}

QString fromEntry(std::string_view text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void TForm1::ListBox1Click(QObject*)
{
    {
        // An error from here on leaves through the guard, so the pointer is normal again by the
        // time the error box appears.
        velmora::widgets::HourglassGuard hourglass;

        // The previous bitmap goes first: two full-size camera pictures need not fit at once.
        FPreviewBitmap.reset();
        FPreviewBitmap = std::make_unique<Bitmap>();

        *FPreviewBitmap = velmora::graphics::loadPreviewBitmap(ListBox1->list().at(ListBox1->itemIndex()));
        if (FPreviewBitmap->bitsPerPixel() != 24)
            *FPreviewBitmap = FPreviewBitmap->toBitsPerPixel24();

        Image1->setPicture(imageOf(*FPreviewBitmap));

        // The outer panel's client size is read at every preview: it is the bound of the fit
        // and the centre of the placement, while Image1 lives in the smaller inner panel.
        const velmora::PreviewPlacement fit = velmora::fitPreview(FPreviewBitmap->width(), FPreviewBitmap->height(),
                                                                  PanelImage_Outer->clientWidth(),
                                                                  PanelImage_Outer->clientHeight());
        Image1->setGeometry(fit.left, fit.top, fit.width, fit.height);
    }

    Label3->show();
    Label5->show();
    const std::string entry = ListBox1->list().at(ListBox1->itemIndex());
    Label5->setCaption(fromEntry(fileNameOf(entry)));
    Label3->setCaption(QString::fromStdString(DescribeBitmap(*FPreviewBitmap)));
    ButtonApply->setEnabled(true);
}

std::string TForm1::DescribeBitmap(const Bitmap& Bitmap)
{
    return "( " + std::to_string(Bitmap.width()) + " x " + std::to_string(Bitmap.height()) + " ) pixels";
}
