// The preview pane on the real main window (offscreen): fitted geometry and shown pixels, the
// labels, the preview bitmap at the shown size, the failure rows with what each leaves behind, the
// hourglass, and that only the user's selection runs the preview.

#include "app/Unit1_Wallpaper.h"

#include "common/Dispatch.h"
#include "common/Error.h"
#include "platform/FileErrors.h"
#include "support/Sandbox.h"

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using velmora::test::Sandbox;

namespace {

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00, kWhite = 0xFFFFFFFF;
// PanelImage_Inner's colour: what shows where no picture is.
constexpr QRgb kInnerPanel = 0xFFB9D5FF;

std::string fixture(const std::string& name)
{
    return std::string(VELMORA_TEST_DATA) + "/preview/" + name;
}

void le16(std::string& s, unsigned v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

void le32(std::string& s, std::uint32_t v)
{
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// A 24-bit bottom-up BMP whose pixel (x, y) is colourAt(x, y) (0xRRGGBB).
std::string bmp24(int width, int height, const std::function<std::uint32_t(int, int)>& colourAt)
{
    const int stride = (width * 3 + 3) / 4 * 4;
    std::string s = "BM";
    le32(s, std::uint32_t(54 + stride * height));
    le32(s, 0);
    le32(s, 54);
    le32(s, 40);
    le32(s, std::uint32_t(width));
    le32(s, std::uint32_t(height));
    le16(s, 1);
    le16(s, 24);
    for (int i = 0; i < 6; ++i)
        le32(s, 0);
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colourAt(x, y);
            row += char(c & 0xFF);
            row += char((c >> 8) & 0xFF);
            row += char((c >> 16) & 0xFF);
        }
        row.resize(std::size_t(stride), '\0');
        s += row;
    }
    return s;
}

// Four quarters: red, green / blue, yellow.
std::uint32_t quarters(int x, int y, int width, int height)
{
    static const std::uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    return colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
}

// A placeable Windows metafile of 96 x 48 pixels (1440 x 720 units at 1440 per inch) with a
// green rectangle from (10, 10) to (50, 40) drawn with the default black pen.
std::string greenRectangleWmf()
{
    std::string s;
    le32(s, 0x9AC6CDD7);
    for (unsigned v : {0u, 0u, 0u, 1440u, 720u, 1440u})
        le16(s, v);
    le32(s, 0);
    le16(s, 0);
    for (unsigned v : {1u, 9u, 0x300u})
        le16(s, v);
    le32(s, 0);
    le16(s, 1);
    le32(s, 0);
    le16(s, 0);
    auto record = [&s](unsigned function, std::initializer_list<unsigned> words) {
        le32(s, std::uint32_t(3 + words.size()));
        le16(s, function);
        for (unsigned w : words)
            le16(s, w);
    };
    record(0x02FC, {0, 0xFF00, 0x0000, 0}); // solid green brush
    record(0x012D, {0});                    // selected
    record(0x041B, {600, 750, 150, 150});   // rectangle: bottom, right, top, left
    record(0, {});
    return s;
}

// The error box's stand-in: the texts it would have shown (full stop included), and whether the hourglass was still up.
class Recorder : public velmora::ErrorReporter {
public:
    Recorder() : m_previous(velmora::setErrorReporter(this)) {}
    ~Recorder() override { velmora::setErrorReporter(m_previous); }
    void showError(const std::string& text) override
    {
        messages.push_back(text);
        cursorShownWithBox.push_back(QGuiApplication::overrideCursor() != nullptr);
    }
    std::vector<std::string> messages;
    std::vector<bool> cursorShownWithBox;

private:
    velmora::ErrorReporter* m_previous;
};

bool closeTo(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class Preview : public ::testing::Test {
protected:
    Sandbox sandbox;
    Recorder errors;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();

    // Adds the entry and runs the handler on it as the list box's user selection does.
    void preview(const std::string& entry)
    {
        form->ListBox1->items().append(entry);
        form->ListBox1->setItemIndex(form->ListBox1->count() - 1);
        velmora::dispatch([&] { form->ListBox1Click(form->ListBox1); });
    }

    std::unique_ptr<velmora::graphics::Bitmap>& previewBitmap() { return TForm1Access::FPreviewBitmap(*form); }

    // What the inner panel shows, in its own coordinates.
    QImage shownPreview() { return form->PanelImage_Inner->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::string lastError() const { return errors.messages.empty() ? std::string() : errors.messages.back(); }
};

TEST_F(Preview, BitmapIsShownFittedAndDescribed)
{
    const std::string path =
        sandbox.writeFile("pictures/tall.bmp", bmp24(600, 800, [](int x, int y) { return quarters(x, y, 600, 800); }));
    form->ButtonApply->setEnabled(false);
    preview(path);

    ASSERT_EQ(lastError(), "");
    EXPECT_EQ(form->Image1->geometry(), QRect(89, 0, 219, 293));
    EXPECT_TRUE(form->Label5->isVisibleTo(form.get()));
    EXPECT_TRUE(form->Label3->isVisibleTo(form.get()));
    EXPECT_EQ(form->Label5->caption(), QStringLiteral("tall.bmp"));
    EXPECT_EQ(form->Label3->caption(), QStringLiteral("( 600 x 800 ) pixels"));
    EXPECT_TRUE(form->ButtonApply->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The 24-bit copy at the shown size, sampled from the file, and Image1's view of it.
    const auto& bitmap = previewBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 219);
    EXPECT_EQ(bitmap->height(), 293);
    EXPECT_EQ(bitmap->bitsPerPixel(), 24);
    EXPECT_EQ(bitmap->pixel(218, 292), 0xFFFF00u);
    EXPECT_EQ(form->Image1->picture().size(), QSize(219, 293));
    EXPECT_EQ(form->Image1->picture().pixel(0, 292), kBlue);

    // 219 x 293 at (89, 0): the quarters meet at (89 + 109.5, 146.5); the bottom 10 rows are cut.
    const QImage shown = shownPreview();
    EXPECT_EQ(shown.pixel(100, 50), kRed);
    EXPECT_EQ(shown.pixel(300, 50), kGreen);
    EXPECT_EQ(shown.pixel(100, 250), kBlue);
    EXPECT_EQ(shown.pixel(300, 282), kYellow);
    EXPECT_EQ(shown.pixel(80, 100), kInnerPanel);
    EXPECT_EQ(shown.pixel(310, 100), kInnerPanel);
}

TEST_F(Preview, JpegIsShownFittedAndDescribed)
{
    preview(fixture("quarters.jpg"));

    ASSERT_EQ(lastError(), "");
    // 800 x 600 is shown 397 x 297 at (0, -2): cut at the right, the top and the bottom.
    EXPECT_EQ(form->Image1->geometry(), QRect(0, -2, 397, 297));
    EXPECT_EQ(form->Label5->caption(), QStringLiteral("quarters.jpg"));
    EXPECT_EQ(form->Label3->caption(), QStringLiteral("( 800 x 600 ) pixels"));
    // Decoded at half size, the smallest of the decoder's scales that covers 397 x 297.
    const auto& bitmap = previewBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 400);
    EXPECT_EQ(bitmap->height(), 300);
    EXPECT_EQ(bitmap->bitsPerPixel(), 24);
    EXPECT_TRUE(closeTo(0xFF000000 | bitmap->pixel(100, 75), kRed));
    EXPECT_TRUE(closeTo(0xFF000000 | bitmap->pixel(300, 225), kYellow));

    const QImage shown = shownPreview();
    EXPECT_TRUE(closeTo(shown.pixel(100, 0), kRed));
    EXPECT_TRUE(closeTo(shown.pixel(386, 70), kGreen));
    EXPECT_TRUE(closeTo(shown.pixel(100, 200), kBlue));
    EXPECT_TRUE(closeTo(shown.pixel(386, 282), kYellow));
}

// A phone's portrait photo (stored 200 x 100, tagged to be turned a quarter clockwise) is
// described, fitted and shown upright; a printer's CMYK picture in its colours.
TEST_F(Preview, PhotosAreShownUprightAndInTheirColours)
{
    preview(fixture("portrait6.jpg"));
    ASSERT_EQ(lastError(), "");
    EXPECT_EQ(form->Label3->caption(), QStringLiteral("( 100 x 200 ) pixels"));
    EXPECT_EQ(form->Image1->geometry(), QRect(148, 46, 100, 200));
    QImage shown = shownPreview();
    EXPECT_TRUE(closeTo(shown.pixel(173, 96), kBlue));
    EXPECT_TRUE(closeTo(shown.pixel(223, 96), kRed));
    EXPECT_TRUE(closeTo(shown.pixel(173, 196), kYellow));
    EXPECT_TRUE(closeTo(shown.pixel(223, 196), kGreen));

    preview(fixture("cmyk.jpg"));
    ASSERT_EQ(lastError(), "");
    EXPECT_EQ(form->Label3->caption(), QStringLiteral("( 8 x 6 ) pixels"));
    shown = shownPreview();
    const QPoint middle = form->Image1->geometry().center();
    EXPECT_TRUE(closeTo(shown.pixel(middle), kRed)) << std::hex << shown.pixel(middle);
}

#ifndef _WIN32
// A 1.2 GB bitmap (a sparse file: black) is shown from the few rows it is sampled at, where
// loading it whole could never be held.
TEST_F(Preview, HugeBitmapIsSampledNotLoaded)
{
    const int side = 20000;
    std::string header = bmp24(1, 1, [](int, int) { return 0u; }).substr(0, 54);
    const std::uint32_t bytes = std::uint32_t(side) * std::uint32_t(side) * 3;
    for (int i = 0; i < 4; ++i) {
        header[std::size_t(2 + i)] = char((bytes + 54) >> (8 * i) & 0xFF);
        header[std::size_t(18 + i)] = char(std::uint32_t(side) >> (8 * i) & 0xFF);
        header[std::size_t(22 + i)] = char(std::uint32_t(side) >> (8 * i) & 0xFF);
    }
    const std::string path = sandbox.writeFile("huge.bmp", header);
    std::filesystem::resize_file(path, 54 + std::uintmax_t(bytes));

    preview(path);
    ASSERT_EQ(lastError(), "");
    EXPECT_EQ(form->Label3->caption(), QStringLiteral("( 20000 x 20000 ) pixels"));
    EXPECT_EQ(form->Image1->geometry(), QRect(0, -52, 397, 397));
    ASSERT_TRUE(previewBitmap());
    EXPECT_EQ(previewBitmap()->width(), 397);
    EXPECT_EQ(shownPreview().pixel(198, 146), 0xFF000000);
}
#endif

TEST_F(Preview, IconAndMetafileAreDrawnOnWhiteAtTheirOwnSize)
{
    const struct {
        std::string path;
        QRect geometry;
        const char* size;
        QPoint white, drawn;
        std::uint32_t colour;
    } cases[] = {
        // The icon's top-left quarter is transparent.
        {fixture("blue.ico"), QRect(182, 134, 32, 24), "( 32 x 24 ) pixels", {3, 3}, {20, 20}, 0x0000FF},
        {sandbox.writeFile("drawing.wmf", greenRectangleWmf()),
         QRect(150, 122, 96, 48),
         "( 96 x 48 ) pixels",
         {5, 5},
         {30, 25},
         0x00FF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        preview(c.path);
        ASSERT_EQ(lastError(), "");
        EXPECT_EQ(form->Image1->geometry(), c.geometry);
        EXPECT_EQ(form->Label3->caption(), QString::fromLatin1(c.size));
        const auto& bitmap = previewBitmap();
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->bitsPerPixel(), 24);
        EXPECT_EQ(bitmap->pixel(c.white.x(), c.white.y()), 0xFFFFFFu);
        EXPECT_EQ(bitmap->pixel(c.drawn.x(), c.drawn.y()), c.colour);
        // Shown at its own size, pixel for pixel.
        const QImage shown = shownPreview();
        EXPECT_EQ(shown.pixel(c.geometry.topLeft() + c.white), kWhite);
        EXPECT_EQ(shown.pixel(c.geometry.topLeft() + c.drawn), 0xFF000000 | c.colour);
    }
}

TEST_F(Preview, FailedLoadKeepsThePreviousPreview)
{
    const std::string good = sandbox.writeFile("good.bmp", bmp24(200, 100, [](int, int) { return 0xFF0000u; }));
    const std::string missing = sandbox.path("gone.jpg");
    const struct {
        std::string entry;
        std::string message;
    } cases[] = {
        {sandbox.writeFile("photo.PNG", "\x89PNG"), "Unknown picture file extension (.PNG)"},
        {sandbox.writeFile("README", "text"), "Unknown picture file extension (.)"},
        {missing, velmora::cannotOpenFile(missing, 2)},
        {sandbox.writeFile("text.bmp", "hello"), "Bitmap image is not valid"},
        {sandbox.writeFile("text.jpeg", "hello"), "JPEG error #53"},
        {sandbox.writeFile("text.ico", "hello"), "Icon image is not valid"},
        {sandbox.writeFile("text.emf", "hello"), "Metafile is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        preview(good);
        ASSERT_EQ(lastError(), "");
        form->ButtonApply->setEnabled(false);

        preview(c.entry);
        ASSERT_EQ(errors.messages.size(), 1u);
        EXPECT_EQ(errors.messages[0], velmora::withFullStop(c.message));
        EXPECT_FALSE(errors.cursorShownWithBox[0]) << "the hourglass was still up under the error box";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        EXPECT_EQ(form->Image1->picture().size(), QSize(200, 100));
        EXPECT_EQ(form->Image1->geometry(), QRect(98, 96, 200, 100));
        EXPECT_EQ(shownPreview().pixel(150, 150), kRed);
        EXPECT_EQ(form->Label5->caption(), QStringLiteral("good.bmp"));
        EXPECT_EQ(form->Label3->caption(), QStringLiteral("( 200 x 100 ) pixels"));
        EXPECT_TRUE(form->Label3->isVisibleTo(form.get()));
        EXPECT_FALSE(form->ButtonApply->isEnabled());
        // The old bitmap is gone: a new empty one stands in its place.
        ASSERT_TRUE(previewBitmap());
        EXPECT_TRUE(previewBitmap()->empty());
        EXPECT_EQ(form->ListBox1->itemIndex(), form->ListBox1->count() - 1);
        errors.messages.clear();
        errors.cursorShownWithBox.clear();
    }
}

TEST_F(Preview, FailedFirstPreviewShowsNothing)
{
    preview(sandbox.writeFile("photo.gif", "GIF89a"));
    EXPECT_EQ(lastError(), "Unknown picture file extension (.gif)");
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_FALSE(form->Label3->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Label5->isVisibleTo(form.get()));
}

TEST_F(Preview, EmptyFileClearsThePictureButKeepsTheLabels)
{
    const std::string good = sandbox.writeFile("good.bmp", bmp24(200, 100, [](int, int) { return 0xFF0000u; }));
    for (const char* name : {"empty.jpg", "empty.bmp"}) {
        SCOPED_TRACE(name);
        preview(good);
        form->ButtonApply->setEnabled(false);
        errors.messages.clear();
        errors.cursorShownWithBox.clear();

        preview(sandbox.writeFile(name, ""));
        ASSERT_EQ(errors.messages.size(), 1u);
        EXPECT_EQ(errors.messages[0], "Invalid floating point operation.");
        EXPECT_FALSE(errors.cursorShownWithBox[0]);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        // Image1 already holds the new, empty picture at the old size and place.
        EXPECT_FALSE(form->Image1->hasPicture());
        EXPECT_EQ(form->Image1->geometry(), QRect(98, 96, 200, 100));
        const QImage shown = shownPreview();
        EXPECT_EQ(shown.pixel(150, 150), kInnerPanel);
        EXPECT_EQ(shown.pixel(0, 0), kInnerPanel);
        EXPECT_EQ(form->Label5->caption(), QStringLiteral("good.bmp"));
        EXPECT_EQ(form->Label3->caption(), QStringLiteral("( 200 x 100 ) pixels"));
        EXPECT_FALSE(form->ButtonApply->isEnabled());
        ASSERT_TRUE(previewBitmap());
        EXPECT_TRUE(previewBitmap()->empty());
    }
}

TEST_F(Preview, RunsOnlyWhenTheUserChangesTheSelection)
{
    const std::string first = sandbox.writeFile("first.bmp", bmp24(10, 10, [](int, int) { return 0x00FF00u; }));
    const std::string second = sandbox.writeFile("second.bmp", bmp24(20, 10, [](int, int) { return 0x0000FFu; }));
    form->ListBox1->items().append(first);
    form->ListBox1->items().append(second);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    form->ListBox1->setItemIndex(0); // the program's own selection
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->Image1->hasPicture());

    const QRect secondRow = form->ListBox1->visualRect(form->ListBox1->model()->index(1, 0));
    QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {}, secondRow.center());
    EXPECT_EQ(form->Label5->caption(), QStringLiteral("second.bmp"));
    EXPECT_EQ(form->Image1->geometry(), QRect(188, 141, 20, 10));

    form->ListBox1->setFocus();
    QTest::keyClick(form->ListBox1, Qt::Key_Up);
    EXPECT_EQ(form->Label5->caption(), QStringLiteral("first.bmp"));
    EXPECT_EQ(form->Label3->caption(), QStringLiteral("( 10 x 10 ) pixels"));
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
