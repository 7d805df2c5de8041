// The preview pane: the selected entry loaded at the size it is shown at, shown fitted in the
// preview panel, its name and full size written into the information panel.
#include "app/Unit1_Wallpaper.h"

#include "common/Error.h"
#include "picturefile/Picture.h"
#include "picturelist/FitRule.h"
#include "platform/platform.h"
#include "widgets/Hourglass.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace {

using velmora::graphics::Bitmap;

// Image1 and FPreviewBitmap share one copy of the pixels, the picture as large as it is shown.
// The bitmap's rows are blue-green-red padded to four bytes, which is QImage's BGR888 layout, so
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
        FPreviewSize = {};

        // The outer panel's client size is read at every preview: it is the bound of the fit
        // and the centre of the placement, while Image1 lives in the smaller inner panel.
        const int clientWidth = PanelImage_Outer->clientWidth(), clientHeight = PanelImage_Outer->clientHeight();
        // Only what is shown is decoded and kept: the fitted size, in the screen's own pixels.
        const double pixelRatio = Image1->devicePixelRatioF();
        const velmora::graphics::ShownSize shownSize = [&](velmora::graphics::PictureSize full) {
            if (full.height == 0) // raises below, once the picture is in place
                return full;
            const velmora::PreviewPlacement fit =
                velmora::fitPreview(full.width, full.height, clientWidth, clientHeight);
            return velmora::graphics::PictureSize{int(std::ceil(fit.width * pixelRatio)),
                                                  int(std::ceil(fit.height * pixelRatio))};
        };
        velmora::graphics::ShownPicture picture =
            velmora::graphics::loadPictureForShowing(ListBox1->list().at(ListBox1->itemIndex()), shownSize);
        *FPreviewBitmap = std::move(picture.bitmap);
        if (FPreviewBitmap->bitsPerPixel() != 24)
            *FPreviewBitmap = FPreviewBitmap->toBitsPerPixel24();
        FPreviewSize = picture.size;

        Image1->setPicture(viewOf(*FPreviewBitmap));

        // The rule, the place and the label all go by the picture's own size.
        const velmora::PreviewPlacement fit =
            velmora::fitPreview(FPreviewSize.width, FPreviewSize.height, clientWidth, clientHeight);
        Image1->setGeometry(fit.left, fit.top, fit.width, fit.height);
    }

    Label3->show();
    Label5->show();
    const std::string entry = ListBox1->list().at(ListBox1->itemIndex());
    Label5->setCaption(fromEntry(fileNameOf(entry)));
    Label3->setCaption(QString::fromStdString(DescribeBitmap(FPreviewSize)));
    ButtonApply->setEnabled(true);
}

std::string TForm1::DescribeBitmap(velmora::graphics::PictureSize Size)
{
    return "( " + std::to_string(Size.width) + " x " + std::to_string(Size.height) + " ) pixels";
}
