// The apply commands and the auto change on the main window, driven through their handlers:
// the Start/Stop states, the order of ticks, the style each apply uses, the interval and the
// timer's cadence across Stop and Start. What reached the desktop is read back from the
// registry hive in the sandbox; the desktop is the root window of a private Xvfb, so that no
// apply fails for want of a desktop.

#include "app/Unit1_Wallpaper.h"

#include "common/Dispatch.h"
#include "options/Settings.h"
#include "app/Unit2_Options.h"
#include "platform/platform.h"
#include "support/BothWindows.h"
#include "support/Require.h"
#include "support/Sandbox.h"
#include "widgets/ErrorBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using velmora::test::desktopValue;
using velmora::test::Sandbox;

namespace {

// The buttons and the timer's own entry, driven as the event loop drives them.
class AutoChangeTest : public velmora::test::BothWindowsTest {
protected:
    void pressStartStop() { form->CHButton3->click(); }
    void tick()
    {
        velmora::dispatch([this] { form->TimerAutoChangeWallpaperTimer(form->TimerAutoChangeWallpaper); });
    }
    void apply()
    {
        velmora::dispatch([this] { form->ButtonApplyClick(form->ButtonApply); });
    }

    std::string caption() const { return form->CHButton3->text().toStdString(); }
    bool optionsEnabled() const
    {
        const bool random = options->CheckBoxRandom->isEnabled();
        EXPECT_EQ(random, options->ComboBoxDisplayStyle->isEnabled());
        EXPECT_EQ(random, options->SpinEditTimeInterval->isEnabled());
        return random;
    }
};

} // namespace

TEST_F(AutoChangeTest, StartAndStopWalkThroughTheirStates)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp"});
    options->SpinEditTimeInterval->setText(QStringLiteral("3"));
    ASSERT_EQ(caption(), "Start Auto Change");
    ASSERT_FALSE(timer().enabled());

    // A failed start is no start: nothing selected, the window says what it said before.
    pressStartStop();
    EXPECT_EQ(errors.messages, std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_FALSE(running());
    EXPECT_EQ(caption(), "Start Auto Change");
    EXPECT_TRUE(optionsEnabled());
    EXPECT_TRUE(timer().enabled());
    EXPECT_EQ(timer().interval(), 3 * kMinute);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    tick();
    EXPECT_EQ(desktopValue("Wallpaper"), "<none>") << "a tick changed the desktop while not running";
    EXPECT_EQ(currentIndex(), 0);

    // Stopped -> Running once an entry is selected.
    form->ListBox1->setItemIndex(1);
    pressStartStop();
    EXPECT_EQ(errors.messages.size(), 1u);
    EXPECT_TRUE(running());
    EXPECT_EQ(caption(), "Stop Auto Change");
    EXPECT_FALSE(optionsEnabled());
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[1]);

    // Running -> Stopped: the timer keeps its interval and phase, its ticks are ignored.
    pressStartStop();
    EXPECT_FALSE(running());
    EXPECT_EQ(caption(), "Start Auto Change");
    EXPECT_TRUE(optionsEnabled());
    EXPECT_TRUE(timer().enabled());
    EXPECT_TRUE(timer().isCounting());
    tick();
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[1]);
    EXPECT_EQ(currentIndex(), 0);

    // Stopped -> Running.
    form->ListBox1->setItemIndex(0);
    pressStartStop();
    EXPECT_TRUE(running());
    EXPECT_EQ(caption(), "Stop Auto Change");
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[0]);
    EXPECT_EQ(errors.messages.size(), 1u);
}

TEST_F(AutoChangeTest, InOrderTicksStartAfterTheFirstEntryAndWrap)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp"});
    form->ListBox1->setItemIndex(0);
    pressStartStop();
    ASSERT_TRUE(running());

    std::vector<std::string> applied;
    for (int i = 0; i < 4; ++i) {
        tick();
        applied.push_back(desktopValue("Wallpaper"));
    }
    EXPECT_EQ(applied, (std::vector<std::string>{pictures[1], pictures[0], pictures[1], pictures[0]}));
    EXPECT_TRUE(errors.messages.empty());

    // Stop and Start keep the index where the ticks left it.
    pressStartStop();
    pressStartStop();
    tick();
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[1]);
}

TEST_F(AutoChangeTest, ShrunkListWrapsToTheFirstEntry)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp", "c.bmp"});
    form->ListBox1->setItemIndex(0);
    pressStartStop();
    tick();
    tick();
    ASSERT_EQ(currentIndex(), 2);
    form->ListBox1->items().removeAt(2);
    form->ListBox1->items().removeAt(1);

    tick();
    EXPECT_EQ(currentIndex(), 0);
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[0]);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(AutoChangeTest, RandomTicksLeaveTheListOrderAlone)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp", "c.bmp"});
    form->ListBox1->setItemIndex(0);
    pressStartStop();
    tick(); // list order: entry 1
    ASSERT_EQ(currentIndex(), 1);

    options->CheckBoxRandom->setChecked(true);
    const std::set<std::string> inList(pictures.begin(), pictures.end());
    for (int i = 0; i < 20; ++i) {
        tick();
        EXPECT_TRUE(inList.count(desktopValue("Wallpaper"))) << desktopValue("Wallpaper");
        EXPECT_EQ(desktopValue("WallpaperStyle"), "0");
        EXPECT_EQ(desktopValue("TileWallpaper"), "0");
    }
    EXPECT_EQ(currentIndex(), 1);

    options->CheckBoxRandom->setChecked(false);
    tick();
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[2]);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(AutoChangeTest, StartUsesTheChosenStyleAndTicksCentre)
{
    const struct {
        int displayStyle;
        const char* wallpaperStyle;
        const char* tileWallpaper;
    } cases[] = {{0, "0", "0"}, {1, "0", "1"}, {2, "2", "0"}};
    addPictures({"a.bmp", "b.bmp"});
    form->ListBox1->setItemIndex(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displayStyle);
        options->ComboBoxDisplayStyle->setCurrentIndex(c.displayStyle);
        pressStartStop();
        ASSERT_TRUE(running());
        EXPECT_EQ(desktopValue("WallpaperStyle"), c.wallpaperStyle);
        EXPECT_EQ(desktopValue("TileWallpaper"), c.tileWallpaper);
        tick();
        EXPECT_EQ(desktopValue("WallpaperStyle"), "0");
        EXPECT_EQ(desktopValue("TileWallpaper"), "0");
        pressStartStop();
    }
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(AutoChangeTest, ApplyWithoutStyleReadsNothing)
{
    addPictures({"a.bmp"});
    options->ComboBoxDisplayStyle->setCurrentIndex(-1);
    ASSERT_EQ(form->ListBox1->itemIndex(), -1);
    form->ButtonApply->setEnabled(true);

    apply();
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(desktopValue("Wallpaper"), "<none>");
    EXPECT_FALSE(form->ButtonApply->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Started this way the auto change runs, with nothing applied yet.
    pressStartStop();
    EXPECT_TRUE(running());
    EXPECT_EQ(desktopValue("Wallpaper"), "<none>");
}

// What the box sees when it opens: the cursor must already be back and the button disabled.
class StateAtErrorBox : public velmora::ErrorReporter {
public:
    explicit StateAtErrorBox(QPushButton* button) : m_button(button), m_previous(velmora::setErrorReporter(this)) {}
    ~StateAtErrorBox() override { velmora::setErrorReporter(m_previous); }
    void showError(const std::string& text) override
    {
        messages.push_back(text);
        cursorBack = QGuiApplication::overrideCursor() == nullptr;
        buttonDisabled = !m_button->isEnabled();
    }
    std::vector<std::string> messages;
    bool cursorBack = false;
    bool buttonDisabled = false;

private:
    QPushButton* m_button;
    velmora::ErrorReporter* m_previous;
};

TEST_F(AutoChangeTest, FailedApplyRestoresTheCursorAndDisablesTheButtonBeforeTheBox)
{
    const struct {
        const char* name;
        const char* contents; // nullptr: the file does not exist
        std::string message;
    } cases[] = {
        {"none selected", "", "List index out of bounds (-1)"},
        {"not a jpeg.jpg", "BM not a JPEG at all", "JPEG error #53."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->ListBox1->items().clear();
        if (std::string(c.name) != "none selected") {
            form->ListBox1->items().append(box.writeFile(c.name, c.contents));
            form->ListBox1->setItemIndex(0);
        }
        form->ButtonApply->setEnabled(true);
        StateAtErrorBox state(form->ButtonApply);
        apply();
        EXPECT_EQ(state.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(state.cursorBack);
        EXPECT_TRUE(state.buttonDisabled);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(desktopValue("Wallpaper"), "<none>");
    }
}

TEST_F(AutoChangeTest, EmptyListTicksFailAtEntryZeroInEitherOrder)
{
    TForm1Access::FAutoChangeOn(*form) = true;
    for (const bool random : {false, true}) {
        SCOPED_TRACE(random);
        options->CheckBoxRandom->setChecked(random);
        errors.messages.clear();
        tick();
        tick();
        EXPECT_EQ(errors.messages,
                  (std::vector<std::string>{"List index out of bounds (0)", "List index out of bounds (0)"}));
        EXPECT_EQ(currentIndex(), 0);
    }
}

TEST_F(AutoChangeTest, ZeroMinutesRunsWithoutTimedChanges)
{
    const auto pictures = addPictures({"a.bmp"});
    form->ListBox1->setItemIndex(0);
    options->SpinEditTimeInterval->setText(QStringLiteral("0"));

    pressStartStop();
    EXPECT_TRUE(running());
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[0]);
    EXPECT_FALSE(timer().enabled());
    EXPECT_FALSE(timer().isCounting());
    EXPECT_TRUE(errors.messages.empty());
}

// Text the field has not yet brought into range: brought into 1..1000 minutes before the
// product is formed, so it never wraps into a bogus 32-bit interval.
TEST_F(AutoChangeTest, IntervalComesFromTheFieldInMinutes)
{
    const struct {
        const char* text;
        std::uint32_t minutes;
    } cases[] = {
        {"1", 1},           {"7", 7},       {"1000", 1000},  {"not a number", 1},  {"", 1},
        {"-5", 1},          {"1001", 1000}, {"71583", 1000}, {"2147483647", 1000}, {"-2147483648", 1},
        {"99999999999", 1}, {"$10", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        options->SpinEditTimeInterval->setText(QString::fromLatin1(c.text));
        TForm1Access::ApplyTimerInterval(*form);
        EXPECT_EQ(timer().interval(), c.minutes * kMinute);
    }
}

TEST_F(AutoChangeTest, StopAndStartKeepTheCadenceUnlessTheIntervalChanged)
{
    addPictures({"a.bmp"});
    form->ListBox1->setItemIndex(0);
    options->SpinEditTimeInterval->setText(QStringLiteral("1"));
    pressStartStop();
    ASSERT_TRUE(timer().isCounting());
    const int first = timer().remainingTime();
    EXPECT_GT(first, static_cast<int>(kMinute) - 1000);

    // Let some of the countdown pass; a restart would bring it back to a full minute.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pressStartStop();
    pressStartStop();
    ASSERT_TRUE(running());
    EXPECT_LE(timer().remainingTime(), first - 40);

    // A new interval while stopped starts a full countdown at the press.
    pressStartStop();
    options->SpinEditTimeInterval->setText(QStringLiteral("2"));
    pressStartStop();
    EXPECT_EQ(timer().interval(), 2 * kMinute);
    EXPECT_GT(timer().remainingTime(), static_cast<int>(2 * kMinute) - 1000);

    // So does the first start after an interval of 0 had disabled the timer.
    pressStartStop();
    options->SpinEditTimeInterval->setText(QStringLiteral("0"));
    pressStartStop();
    ASSERT_FALSE(timer().enabled());
    pressStartStop();
    options->SpinEditTimeInterval->setText(QStringLiteral("2"));
    pressStartStop();
    EXPECT_TRUE(timer().isCounting());
    EXPECT_GT(timer().remainingTime(), static_cast<int>(2 * kMinute) - 1000);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(AutoChangeTest, TrayCommandAlwaysCentres)
{
    const auto pictures = addPictures({"a.bmp"});
    options->ComboBoxDisplayStyle->setCurrentIndex(2);

    velmora::dispatch([this] { form->ChangeWallpaper1Click(form->ChangeWallpaper1); });
    EXPECT_EQ(errors.messages, std::vector<std::string>{"List index out of bounds (-1)"});

    form->ListBox1->setItemIndex(0);
    for (const int style : {0, 1, 2, -1}) {
        SCOPED_TRACE(style);
        options->ComboBoxDisplayStyle->setCurrentIndex(style);
        form->ChangeWallpaper1->trigger();
        EXPECT_EQ(desktopValue("Wallpaper"), pictures[0]);
        EXPECT_EQ(desktopValue("WallpaperStyle"), "0");
        EXPECT_EQ(desktopValue("TileWallpaper"), "0");
    }
    EXPECT_EQ(errors.messages.size(), 1u);
}

// A box that stays open for `openMs`, running a nested loop as a modal box does; records what
// happened while the first one was open.
class BoxWithNestedLoop : public velmora::ErrorReporter {
public:
    explicit BoxWithNestedLoop(int openMs) : m_openMs(openMs), m_previous(velmora::setErrorReporter(this)) {}
    ~BoxWithNestedLoop() override { velmora::setErrorReporter(m_previous); }
    void showError(const std::string& text) override
    {
        messages.push_back(text);
        if (++m_depth > deepest)
            deepest = m_depth;
        if (m_depth == 1) {
            QEventLoop loop;
            QTimer::singleShot(m_openMs, &loop, &QEventLoop::quit);
            loop.exec();
            if (messagesWhileFirstOpen == 0) {
                wallpaperWhileFirstOpen = desktopValue("Wallpaper");
                messagesWhileFirstOpen = messages.size();
            }
        }
        --m_depth;
    }
    std::vector<std::string> messages;
    std::size_t messagesWhileFirstOpen = 0;
    std::string wallpaperWhileFirstOpen;
    int deepest = 0;

private:
    int m_openMs;
    int m_depth = 0;
    velmora::ErrorReporter* m_previous;
};

// Runs the event loop until `done` holds or five seconds have passed.
template <class Done> void processEventsUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

TEST_F(AutoChangeTest, TicksGoOnWhileAnotherCommandsBoxIsOpen)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp"});
    TForm1Access::FAutoChangeOn(*form) = true;
    timer().setInterval(5);
    timer().setEnabled(true);
    {
        BoxWithNestedLoop box(200);
        // The tray command with nothing selected: its box stays open for a while.
        form->ChangeWallpaper1->trigger();
        timer().setEnabled(false);
        EXPECT_EQ(box.messages, std::vector<std::string>{"List index out of bounds (-1)"});
        EXPECT_NE(box.wallpaperWhileFirstOpen, "<none>") << "no tick was delivered inside the box's loop";
    }
}

// Qt does not deliver a timer's tick again while that timer's own handler runs, so a failing
// tick's box holds the next tick back until it is closed: one box at a time, never an
// ever-deeper pile of nested boxes. Then the timer goes on ticking.
TEST_F(AutoChangeTest, FailingTickShowsOneBoxAtATimeAndTheTimerGoesOn)
{
    BoxWithNestedLoop box(100);
    TForm1Access::FAutoChangeOn(*form) = true;
    timer().setInterval(5);
    timer().setEnabled(true);
    processEventsUntil([&] { return box.messages.size() >= 2; });
    timer().setEnabled(false);

    EXPECT_EQ(box.messagesWhileFirstOpen, 1u);
    EXPECT_EQ(box.deepest, 1);
    ASSERT_GE(box.messages.size(), 2u) << "the timer stopped after a failed tick";
    for (const std::string& m : box.messages)
        EXPECT_EQ(m, "List index out of bounds (0)");
}
