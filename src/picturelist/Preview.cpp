// The preview pane: the selected entry loaded in full, shown fitted in the preview panel, its
// name and size written into the information panel.
#include "app/Unit1_Wallpaper.h"

#include "common/Error.h"
#include "picturefile/Picture.h"
#include "picturelist/FitRule.h"
#include "platform/platform.h"
#include "widgets/Hourglass.h"

#include <QImage>
#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace {

using velmora::graphics::Bitmap;

// Image1 and FPreviewBitmap share one copy of the pixels: a 6000 x 4000 picture is 72 MB, and
// copying it (or converting it pixel by pixel) would cost as much as decoding it again. The
// bitmap's rows are blue-green-red padded to four bytes, which is QImage's BGR888 layout, so
// Image1's picture is a read-only view of FPreviewBitmap's rows while that bitmap lives...
QImage viewOf(const Bitmap& bitmap)
{
    if (bitmap.empty())
        return QImage();
    return QImage(bitmap.scanLine(0), bitmap.width(), bitmap.height(), qsizetype(bitmap.stride()),
                  QImage::Format_BGR888);
}

// ...and when the bitmap is replaced, Image1 takes its pixels over: the old bitmap is moved (its
// row buffer stays where it is) into an object that Image1's picture owns from then on. What
// Image1 shows never changes, whatever the next preview does.
void releasePreviewBitmap(velmora::widgets::ImageBox& image, std::unique_ptr<Bitmap>& bitmap)
{
    if (bitmap && !bitmap->empty() && image.hasPicture() && image.picture().constBits() == bitmap->scanLine(0)) {
        auto* kept = new Bitmap(std::move(*bitmap));
        image.setPicture(QImage(
            kept->scanLine(0), kept->width(), kept->height(), qsizetype(kept->stride()), QImage::Format_BGR888,
            [](void* owned) { delete static_cast<Bitmap*>(owned); }, kept));
    }
    bitmap.reset();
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

        releasePreviewBitmap(*Image1, FPreviewBitmap);
        FPreviewBitmap = std::make_unique<Bitmap>();

        *FPreviewBitmap = velmora::graphics::loadPreviewBitmap(ListBox1->list().at(ListBox1->itemIndex()));
        if (FPreviewBitmap->bitsPerPixel() != 24)
            *FPreviewBitmap = FPreviewBitmap->toBitsPerPixel24();

        Image1->setPicture(viewOf(*FPreviewBitmap));

        // The outer panel's client size is read at every preview: it is the bound of the fit
        // and the centre of the placement, while Image1 lives in the smaller inner panel.
        const velmora::PreviewPlacement fit =
            velmora::fitPreview(FPreviewBitmap->width(), FPreviewBitmap->height(), PanelImage_Outer->clientWidth(),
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
