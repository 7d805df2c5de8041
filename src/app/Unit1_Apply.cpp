// The main window's side of the wallpaper: the apply commands and the auto change. The work
// itself is done by the core (wallpaper/Wallpaper.h); these handlers read the controls and keep
// the order of steps the user relies on.
#include "app/Unit1_Wallpaper.h"

#include "app/Unit2_Options.h"
#include "wallpaper/Wallpaper.h"
#include "widgets/Hourglass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::uint32_t kMillisecondsPerMinute = 60000;
// The interval field's range.
constexpr std::int32_t kMinMinutes = 1;
constexpr std::int32_t kMaxMinutes = 1000;

// One generator for the whole program, as the random order has always had.
velmora::RandomPicker& programRandom()
{
    static velmora::RandomPicker picker;
    return picker;
}

// The options window exists from start-up to the end; without it there is no style to apply.
int displayStyle()
{
    return Form2 ? Form2->ComboBoxDisplayStyle->currentIndex() : -1;
}

bool randomOrder()
{
    return Form2 && Form2->CheckBoxRandom->isChecked();
}

void enableAutoChangeOptions(bool enabled)
{
    if (!Form2)
        return;
    Form2->CheckBoxRandom->setEnabled(enabled);
    Form2->ComboBoxDisplayStyle->setEnabled(enabled);
    Form2->SpinEditTimeInterval->setEnabled(enabled);
}

// The apply button goes grey after every apply, also after a failed one.
class DisableOnExit {
public:
    explicit DisableOnExit(QPushButton* button) : m_button(button) {}
    ~DisableOnExit() { m_button->setEnabled(false); }
    DisableOnExit(const DisableOnExit&) = delete;
    DisableOnExit& operator=(const DisableOnExit&) = delete;

private:
    QPushButton* m_button;
};

} // namespace

void TForm1::SetWallpaper(const std::string& FileName, const std::string& WallpaperStyle,
                          const std::string& TileWallpaper)
{
    velmora::setWallpaper(FileName, WallpaperStyle, TileWallpaper);
}

void TForm1::ConvertJpegToBitmap(const std::string& JpegFileName, const std::string& BitmapFileName)
{
    velmora::convertJpegToBitmap(JpegFileName, BitmapFileName);
}

void TForm1::ButtonApplyClick(QObject*)
{
    // Destroyed in reverse order: the cursor comes back first, then the button is disabled,
    // then an error goes on to the box.
    DisableOnExit disable(ButtonApply);
    velmora::widgets::HourglassGuard hourglass;

    const auto pair = velmora::stylePairFor(displayStyle());
    if (!pair)
        return;
    SetWallpaper(ListBox1->list().at(ListBox1->itemIndex()), pair->wallpaperStyle, pair->tileWallpaper);
}

void TForm1::ChangeWallpaper1Click(QObject*)
{
    SetWallpaper(ListBox1->list().at(ListBox1->itemIndex()), velmora::kCenterPair.wallpaperStyle,
                 velmora::kCenterPair.tileWallpaper);
}

void TForm1::CHButton3Click(QObject* Sender)
{
    TimerAutoChangeWallpaper->setEnabled(true);
    ApplyTimerInterval();
    if (FAutoChangeOn) {
        CHButton3->setText(QStringLiteral("Start Auto Change"));
        enableAutoChangeOptions(true);
    } else {
        CHButton3->setText(QStringLiteral("Stop Auto Change"));
        enableAutoChangeOptions(false);
        // A start whose first apply fails is no start: the button and the options go back to
        // what they said before the press, so the window never offers to stop what does not
        // run. The timer keeps what the press gave it; its ticks are ignored while stopped.
        try {
            ButtonApplyClick(Sender);
        } catch (...) {
            CHButton3->setText(QStringLiteral("Start Auto Change"));
            enableAutoChangeOptions(true);
            throw;
        }
    }
    FAutoChangeOn = !FAutoChangeOn;
}

void TForm1::ApplyTimerInterval()
{
    if (!Form2)
        return;
    const std::int32_t minutes = Form2->SpinEditTimeInterval->value();
    if (minutes == 0) {
        TimerAutoChangeWallpaper->setEnabled(false);
        return;
    }
    // Text typed out of range reaches here before the field clamps it on leaving. Bringing it
    // into the field's range first keeps a negative or huge number from turning into a wrapped
    // 32-bit product (a change every few milliseconds, or one every few weeks).
    const auto clamped = static_cast<std::uint32_t>(std::clamp(minutes, kMinMinutes, kMaxMinutes));
    TimerAutoChangeWallpaper->setInterval(clamped * kMillisecondsPerMinute);
}

void TForm1::TimerAutoChangeWallpaperTimer(QObject*)
{
    if (!FAutoChangeOn)
        return;
    ApplyNextPicture();
}

void TForm1::ApplyNextPicture()
{
    const int count = ListBox1->count();
    if (randomOrder()) {
        velmora::RandomPicker& random = programRandom();
        random.reseed();
        SetWallpaper(ListBox1->list().at(random.draw(count)), velmora::kCenterPair.wallpaperStyle,
                     velmora::kCenterPair.tileWallpaper);
        return;
    }
    ++FCurrentIndex;
    if (FCurrentIndex >= count)
        FCurrentIndex = 0;
    SetWallpaper(ListBox1->list().at(FCurrentIndex), velmora::kCenterPair.wallpaperStyle,
                 velmora::kCenterPair.tileWallpaper);
}
