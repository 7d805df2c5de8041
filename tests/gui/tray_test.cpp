// The notification icon and the tray menu, over the real Qt tray icon under the offscreen
// platform. That platform has no notification area, so most tests declare one present; the
// icons are then real QSystemTrayIcon objects that the tests activate as the user would.
#include "app/Unit1_Wallpaper.h"
#include "common/Dispatch.h"
#include "options/Settings.h"
#include "app/Unit2_Options.h"
#include "support/Sandbox.h"
#include "tray/NotifyArea.h"
#include "widgets/Dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using velmora::TNotifyIconData;
namespace tray = velmora::tray;

namespace {

// The text is 43 characters, so sizeof kTip is 44 with the terminating NUL. The record test relies
// on that count to find where the unused part of the tip field begins.
const char kTip[] = "Wallpaper Auto Change, Right Click for menu";

// Puts itself in as the error reporter for its own lifetime and hands back the previous one when
// destroyed. Messages are collected instead of being shown, so a test can check their count and
// text. Recorders that overlap must be destroyed in reverse order, or a dead one would be put
// back.
class ErrorRecorder : public velmora::ErrorReporter {
public:
    ErrorRecorder() : m_previous(velmora::setErrorReporter(this)) {}
    ~ErrorRecorder() override { velmora::setErrorReporter(m_previous); }
    void showError(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;

private:
    velmora::ErrorReporter* m_previous;
};

// Lets queued callback messages and deferred deletions run.
void settle()
{
    // A plain processEvents call outside a running event loop leaves deleteLater requests waiting,
    // so they are sent explicitly. The second pass, after the callbacks, catches objects that
    // those callbacks scheduled for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A snapshot by value of what the user sees: the list, the selection, and the texts of the count
// label and the start and tray buttons. Being a copy, it can be held across a trip into the tray
// and compared afterwards.
struct WindowState {
    std::vector<std::string> entries;
    int selected;
    QString count, start, tray;
};

WindowState windowState(TForm1& form)
{
    WindowState s;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        s.entries.push_back(form.ListBox1->list().at(i));
    s.selected = form.ListBox1->itemIndex();
    s.count = form.LabelSumOfFiles->caption();
    s.start = form.CHButton3->text();
    s.tray = form.CHButton5->text();
    return s;
}

void expectSameState(const WindowState& a, const WindowState& b)
{
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.tray, b.tray);
}

// Each test starts with a shown window, an options window, a notification area declared present
// and settings kept in the sandbox. Tests go into the tray through putInTray, then act either
// through the icon's activated signal, which needs settle before the result shows, or by calling
// WMTrayIcon directly, which does not. The recorder and the scripted popups are members declared
// before the forms, so they outlive them.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before installNotifyArea runs, so that TearDown can put back whatever operation was
        // set ahead of this test.
        m_previousProc = velmora::shellNotifyIconProc();
        tray::installNotifyArea();
        tray::overrideNotifyAreaAvailable(true);
        // Redirected before either form is constructed, so that settings they load or save belong
        // to the sandbox.
        velmora::settings::overrideSettingsPath(sandbox.path("settings.ini"));
        sandbox.writeFile("windows/Clouds.bmp", "");
        sandbox.writeFile("windows/Forest.jpg", "");
        sandbox.writeFile("windows/River.bmp", "");
        form = std::make_unique<TForm1>();
        options = std::make_unique<TForm2>();
        form->show();
        // An entry other than the first, so that a selection lost or reset to 0 on the way back
        // from the tray fails expectSameState.
        form->ListBox1->setItemIndex(1);
    }

    void TearDown() override
    {
        // The forms go first, while the overrides still hold, and settle then runs what their
        // destruction left queued. Undoing the overrides earlier would let that late work meet the
        // real settings path and the real platform.
        options.reset();
        form.reset();
        settle();
        velmora::settings::overrideSettingsPath({});
        tray::overrideNotifyAreaAvailable(std::nullopt);
        velmora::setShellNotifyIcon(m_previousProc);
    }

    // Returns the form's live record, not a copy. A test that wants the values from before a step
    // has to copy them first.
    TNotifyIconData& record() { return TForm1Access::FTrayIconData(*form); }
    // The form registers its icon under id 0, so its handle and 0 together find it. The result is
    // null once the icon has been deleted, and a pointer obtained earlier must not be used after
    // that.
    QSystemTrayIcon* shownIcon() { return tray::trayIconFor(tray::handleOf(form.get()), 0); }

    // Into the tray the way the user goes there.
    void putInTray()
    {
        // A failed ASSERT inside this helper returns from the helper alone; the calling test
        // carries on with its next line.
        form->CHButton5->click();
        ASSERT_TRUE(form->isHidden());
        ASSERT_NE(shownIcon(), nullptr);
    }

    velmora::test::Sandbox sandbox;
    ErrorRecorder errors;
    velmora::widgets::ScriptedPopupRunner popups;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> options;

private:
    velmora::ShellNotifyIconProc m_previousProc = nullptr;
};

TEST_F(TrayTest, PutInTrayFillsTheRecordAndShowsTheIconInsteadOfTheWindow)
{
    const bool timerWasOn = form->TimerAutoChangeWallpaper->enabled();
    putInTray();

    const TNotifyIconData& r = record();
    // Six 4-byte fields and the 64-byte tip: 6 * 4 + 64 = 88.
    EXPECT_EQ(r.cbSize, 88u);
    EXPECT_NE(r.hWnd, 0u);
    EXPECT_EQ(tray::windowOf(r.hWnd), form.get());
    EXPECT_EQ(r.uID, 0u);
    // 7 is NIF_MESSAGE (1), NIF_ICON (2) and NIF_TIP (4) together, so the callback, the picture
    // and the tip all count. The callback message 1024 is WM_USER.
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.uCallbackMessage, 1024u);
    EXPECT_EQ(r.hIcon, tray::mainIconHandle());
    EXPECT_NE(r.hIcon, r.hWnd);
    EXPECT_EQ(std::string(r.szTip), kTip);
    // Everything behind the NUL must be zero: 64 - 44 = 20 bytes. Leftover bytes there would go
    // unnoticed by the string comparison above.
    EXPECT_EQ(std::string(r.szTip + sizeof kTip, r.szTip + sizeof r.szTip), std::string(64 - sizeof kTip, '\0'));

    QSystemTrayIcon* icon = shownIcon();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), QString::fromLatin1(kTip));
    // QIcon has no equality operator. Copies that share the same data have the same cacheKey, so
    // this shows it is the main icon itself and not a similar picture.
    EXPECT_EQ(icon->icon().cacheKey(), tray::mainIcon().cacheKey());
    EXPECT_FALSE(tray::applicationWindowShown());
    EXPECT_EQ(form->TimerAutoChangeWallpaper->enabled(), timerWasOn);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(TrayTest, MainIconIsOurThirtyTwoPixelPictureOnEveryWindow)
{
    const QIcon icon = tray::mainIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    EXPECT_EQ(form->windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_EQ(tray::iconOf(tray::mainIconHandle()).cacheKey(), icon.cacheKey());
}

TEST_F(TrayTest, DoubleClickOnTheIconRestoresTheWindowAsItWas)
{
    const WindowState before = windowState(*form);
    putInTray();
    // Copied, because record() refers to the live data that the delete is about to change.
    const TNotifyIconData kept = record();

    emit shownIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form->isHidden()) << "the callback is posted, not run inside the icon's own handler";
    settle();

    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(tray::applicationWindowShown());
    EXPECT_EQ(shownIcon(), nullptr);
    EXPECT_EQ(tray::iconCount(), 0);
    EXPECT_EQ(record().uFlags, 0u);
    // The expected record is the one from the tray with its flags taken from 7 to 0. Comparing all
    // bytes also covers the handles, the id and the zero tail of the tip.
    TNotifyIconData expected = kept;
    expected.uFlags = 0;
    EXPECT_EQ(std::memcmp(&record(), &expected, sizeof expected), 0) << "only uFlags changes on delete";
    expectSameState(windowState(*form), before);
}

TEST_F(TrayTest, WindowComesBackWhenTheNotificationAreaGoesAway)
{
    const WindowState before = windowState(*form);
    putInTray();
    // A check while the area is present comes first, to show that the check alone does not bring
    // the window back. The later return is then due to the changed availability.
    tray::checkNotifyArea();
    settle();
    EXPECT_TRUE(form->isHidden()) << "the area is still there";

    tray::overrideNotifyAreaAvailable(false);
    tray::checkNotifyArea();
    settle();
    EXPECT_TRUE(form->isVisible());
    expectSameState(windowState(*form), before);
    EXPECT_TRUE(tray::applicationWindowShown());
    EXPECT_EQ(tray::iconCount(), 0);
    EXPECT_EQ(record().uFlags, 0u);

    // An area that appears again changes nothing until the user goes into the tray again.
    tray::overrideNotifyAreaAvailable(true);
    tray::checkNotifyArea();
    settle();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(tray::iconCount(), 0);
    // A second add for the same window and id would be refused if the first icon were still
    // registered, so success here also proves that it was removed.
    putInTray();
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(TrayTest, OtherMouseEventsOnTheIconDoNothing)
{
    putInTray();
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
        // The icon is looked up anew for each reason, and settle runs inside the loop so that a
        // wrong reaction is pinned to the reason that caused it.
        emit shownIcon()->activated(reason);
        settle();
        EXPECT_TRUE(form->isHidden()) << reason;
        EXPECT_NE(shownIcon(), nullptr) << reason;
    }
    // Raw values as the shell would send them: moves, single clicks, releases, nonsense.
    for (std::intptr_t lParam : {0, 512, 513, 514, 517, 518, 519, 520, 1024, -1, 515 + (1 << 16)}) {
        // 515 (left double-click) and 516 (right button down) are left out because they do have
        // effects. The last value, 515 + 65536 = 66051, has 515 in its low 16 bits, so a handler
        // that looked at the low word alone would wrongly restore the window.
        form->WMTrayIcon(0, lParam);
        EXPECT_TRUE(form->isHidden()) << lParam;
    }
    EXPECT_TRUE(popups.shown.empty());
    EXPECT_EQ(record().uFlags, 7u);
}

TEST_F(TrayTest, RightButtonOpensTheTrayMenuAtTheCursor)
{
    putInTray();
    QCursor::setPos(QPoint(633, 517));
    // Read back instead of assuming (633, 517), since the platform decides where the cursor really
    // ends up.
    const QPoint cursor = QCursor::pos();

    emit shownIcon()->activated(QSystemTrayIcon::Context);
    settle();

    // No choice was queued in popups, so the scripted menu is recorded and then counts as
    // dismissed.
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0].menu, form->PopupMenu1);
    EXPECT_EQ(popups.shown[0].position, cursor);
    EXPECT_TRUE(form->isHidden()) << "dismissing the menu changes nothing";

    // The menu as designed: four items, all enabled, none checkable.
    QStringList captions;
    for (QAction* action : form->PopupMenu1->actions()) {
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_TRUE(action->isEnabled());
        EXPECT_FALSE(action->isCheckable());
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Restore Form"), QStringLiteral("Change Wallpaper"),
                                     QStringLiteral("-"), QStringLiteral("Exit")}));
}

TEST_F(TrayTest, RealMenuOpensWithoutTheSeam)
{
    // Passing null takes the scripted runner out, and the returned pointer is kept so that it can
    // be put back at the end of the test.
    velmora::widgets::PopupRunner* scripted = velmora::widgets::setPopupRunner(nullptr);
    putInTray();
    // The real menu runs its own loop; close it as soon as it is up.
    QMetaObject::invokeMethod(
        form.get(),
        [this] {
            EXPECT_TRUE(form->PopupMenu1->isVisible());
            form->PopupMenu1->close();
        },
        Qt::QueuedConnection);
    // This call returns once the menu has closed. The closing lambda therefore has to be queued
    // beforehand; posted after this line it would not run, and the test would hang.
    form->WMTrayIcon(0, tray::WM_RBUTTONDOWN);
    EXPECT_FALSE(form->PopupMenu1->isVisible());
    EXPECT_TRUE(form->isHidden());
    velmora::widgets::setPopupRunner(scripted);
}

TEST_F(TrayTest, RestoreFormFromTheMenuBringsTheWindowBack)
{
    const WindowState before = windowState(*form);
    putInTray();
    // Queues the caption that the next scripted popup will choose. It must be in place before
    // WMTrayIcon is called, because the menu opens and is answered within that call.
    popups.choices.push_back(QStringLiteral("Restore Form"));

    form->WMTrayIcon(0, tray::WM_RBUTTONDOWN);

    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(tray::iconCount(), 0);
    EXPECT_EQ(record().uFlags, 0u);
    expectSameState(windowState(*form), before);
}

TEST_F(TrayTest, TheAutoChangeRunsOnInTheTrayAndAfterRestore)
{
    // The running state is set by hand instead of pressing the start button, so no wallpaper is
    // applied. With a 60000 ms interval no tick falls due during the test.
    TForm1Access::FAutoChangeOn(*form) = true;
    form->TimerAutoChangeWallpaper->setInterval(60000);
    form->TimerAutoChangeWallpaper->setEnabled(true);
    form->CHButton3->setText(QStringLiteral("Stop Auto Change"));

    putInTray();
    EXPECT_TRUE(form->TimerAutoChangeWallpaper->isCounting());
    form->RestoreForm1Click(form->RestoreForm1);
    EXPECT_TRUE(form->TimerAutoChangeWallpaper->isCounting());
    EXPECT_TRUE(TForm1Access::FAutoChangeOn(*form));
    EXPECT_EQ(form->CHButton3->text(), QStringLiteral("Stop Auto Change"));
    form->TimerAutoChangeWallpaper->setEnabled(false);
}

TEST_F(TrayTest, ExitFromTheMenuWritesTheSettingsLikeQuitAndRemovesTheIcon)
{
    putInTray();
    popups.choices.push_back(QStringLiteral("Exit"));

    form->WMTrayIcon(0, tray::WM_RBUTTONDOWN);

    EXPECT_TRUE(errors.messages.empty());
    // The whole file is compared, which fixes the order of the keys and the CRLF line ends as well
    // as the values of an untouched options window.
    EXPECT_EQ(velmora::test::Sandbox::readFile(sandbox.path("settings.ini")),
              "[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n");
    EXPECT_EQ(record().uFlags, 0u);
    EXPECT_EQ(tray::iconCount(), 0);
    EXPECT_TRUE(form->isHidden());
}

TEST_F(TrayTest, AbandonedExitBringsTheHiddenWindowBack)
{
    // A folder where the settings file should be: the close cannot keep the settings.
    std::filesystem::create_directories(sandbox.path("blocked/settings.ini"));
    // Changed after the forms were built, so it is the save on exit that meets the folder. Opening
    // a directory as a file for writing fails.
    velmora::settings::overrideSettingsPath(sandbox.path("blocked/settings.ini"));
    const WindowState before = windowState(*form);
    putInTray();

    form->Exit2Click(form->Exit2);

    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("blocked/settings.ini"), std::string::npos) << errors.messages[0];
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(tray::applicationWindowShown());
    EXPECT_EQ(tray::iconCount(), 0);
    expectSameState(windowState(*form), before);

    // A failed Quit Program on the visible window stays as it was: visible, one more error.
    form->CHButton4->click();
    // The count is cumulative: one error from the abandoned exit and one from this button.
    EXPECT_EQ(errors.messages.size(), 2u);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(TrayTest, QuitWithoutTheTrayIsSilent)
{
    form->CHButton4->click();
    EXPECT_TRUE(errors.messages.empty());
    // Zero flags alone would not tell a deleted icon from one that was never added. The size does:
    // it stays 88 after a delete but is 0 if the record was never filled.
    EXPECT_EQ(record().uFlags, 0u);
    EXPECT_EQ(record().cbSize, 0u) << "the record stays zero when the icon was never added";
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(std::filesystem::exists(sandbox.path("settings.ini")));
}

TEST_F(TrayTest, WithoutANotificationAreaTheWindowIsMinimisedNotHidden)
{
    tray::overrideNotifyAreaAvailable(false);
    form->CHButton5->click();

    // Qt counts a minimised window as visible, so both checks are needed to tell minimised from
    // hidden and from normal.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_EQ(tray::iconCount(), 0);
    EXPECT_TRUE(tray::applicationWindowShown());
    EXPECT_EQ(record().uFlags, 7u) << "the record is filled all the same";
    EXPECT_TRUE(errors.messages.empty());

    // Brought back from the taskbar, it can go into the tray once there is one.
    form->showNormal();
    // The refused attempt left the flags at 7 with no icon behind them. Going into the tray now
    // shows that such a record does not block a later add.
    tray::overrideNotifyAreaAvailable(true);
    putInTray();
}

TEST_F(TrayTest, WithoutTheOperationInstalledTheWindowIsMinimisedToo)
{
    // The area is still declared present here, so the fallback comes from the missing operation
    // alone. TearDown puts the operation back.
    velmora::setShellNotifyIcon(nullptr);
    form->CHButton5->click();
    EXPECT_TRUE(form->isMinimized());
    EXPECT_FALSE(form->isHidden());
}

// ---- The notification-area layer on its own --------------------------------------------------

class NotifyAreaTest : public TrayTest {
protected:
    // Builds a record that an add accepts, so a test can spoil one field and know that this field
    // caused the refusal. The id is the caller's to choose, because a window may own several
    // icons.
    TNotifyIconData recordFor(QWidget* window, std::uint32_t id, std::uint32_t flags = 7)
    {
        TNotifyIconData r{};
        r.cbSize = sizeof r;
        r.hWnd = tray::handleOf(window);
        r.uID = id;
        r.uFlags = flags;
        r.uCallbackMessage = velmora::WM_USER;
        r.hIcon = tray::mainIconHandle();
        std::strcpy(r.szTip, "tip");
        return r;
    }
};

TEST_F(NotifyAreaTest, HandlesAreStableDistinctAndGoStaleWithTheirWindow)
{
    auto other = std::make_unique<QWidget>();
    const std::uint32_t formHandle = tray::handleOf(form.get());
    const std::uint32_t otherHandle = tray::handleOf(other.get());
    EXPECT_NE(formHandle, 0u);
    EXPECT_NE(formHandle, otherHandle);
    EXPECT_EQ(tray::handleOf(form.get()), formHandle);
    EXPECT_EQ(tray::windowOf(otherHandle), other.get());
    EXPECT_EQ(tray::handleOf(nullptr), 0u);
    EXPECT_EQ(tray::windowOf(0), nullptr);

    TNotifyIconData r = recordFor(other.get(), 3);
    ASSERT_TRUE(velmora::shellNotifyIcon(velmora::NIM_ADD, r));
    EXPECT_EQ(tray::iconCount(), 1);
    other.reset();
    // Destroying the widget is enough; no delete was requested. The record r still carries the old
    // handle, which the next two calls use to show that it no longer works.
    EXPECT_EQ(tray::windowOf(otherHandle), nullptr);
    EXPECT_EQ(tray::iconCount(), 0) << "an icon goes with its window";
    EXPECT_FALSE(velmora::shellNotifyIcon(velmora::NIM_DELETE, r));
    EXPECT_FALSE(velmora::shellNotifyIcon(velmora::NIM_ADD, r)) << "a stale handle names no window";

    auto next = std::make_unique<QWidget>();
    // The new widget may be given the memory address of the destroyed one, so handles tied merely
    // to addresses could repeat. An old record would then act on the wrong window.
    EXPECT_NE(tray::handleOf(next.get()), otherHandle) << "handles are never reused";
}

TEST_F(NotifyAreaTest, AddAndDeleteFollowTheShellsRules)
{
    TNotifyIconData r = recordFor(form.get(), 7);
    ASSERT_TRUE(velmora::shellNotifyIcon(velmora::NIM_ADD, r));
    EXPECT_FALSE(velmora::shellNotifyIcon(velmora::NIM_ADD, r)) << "one icon per window and id";
    TNotifyIconData second = recordFor(form.get(), 8);
    EXPECT_TRUE(velmora::shellNotifyIcon(velmora::NIM_ADD, second));
    EXPECT_EQ(tray::iconCount(), 2);

    // Only the window and the id name an icon; the flags do not matter to a delete.
    r.uFlags = 0;
    r.hIcon = 0;
    EXPECT_TRUE(velmora::shellNotifyIcon(velmora::NIM_DELETE, r));
    EXPECT_FALSE(velmora::shellNotifyIcon(velmora::NIM_DELETE, r));
    EXPECT_EQ(tray::iconCount(), 1);
    // Refused although the icon named by second exists at this point, so the refusal is about the
    // operation and not about a missing icon. The delete that follows confirms the icon survived
    // both calls.
    EXPECT_FALSE(velmora::shellNotifyIcon(1 /* NIM_MODIFY */, second));
    EXPECT_FALSE(velmora::shellNotifyIcon(99, second));
    EXPECT_TRUE(velmora::shellNotifyIcon(velmora::NIM_DELETE, second));
    settle();
    EXPECT_EQ(tray::iconCount(), 0);
}

TEST_F(NotifyAreaTest, RefusedAdds)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(TNotifyIconData&);
    };
    const Case cases[] = {
        {"size of a later record", [](TNotifyIconData& r) { r.cbSize = 504; }},
        {"size zero", [](TNotifyIconData& r) { r.cbSize = 0; }},
        {"no window", [](TNotifyIconData& r) { r.hWnd = 0; }},
        {"unknown window", [](TNotifyIconData& r) { r.hWnd = 0x7ffffff1; }},
    };
    for (const Case& c : cases) {
        // Made afresh for each case, so that one case's damage does not carry over and cause the
        // next refusal.
        TNotifyIconData r = recordFor(form.get(), 1);
        c.change(r);
        EXPECT_FALSE(velmora::shellNotifyIcon(velmora::NIM_ADD, r)) << c.name;
    }
    tray::overrideNotifyAreaAvailable(false);
    TNotifyIconData r = recordFor(form.get(), 1);
    // The record is valid this time, which leaves the absent area as the sole reason for the
    // refusal.
    EXPECT_FALSE(velmora::shellNotifyIcon(velmora::NIM_ADD, r)) << "no notification area";
    EXPECT_EQ(tray::iconCount(), 0);
}

TEST_F(NotifyAreaTest, FlagsSayWhichFieldsCount)
{
    // A tip that fills its field without a terminating NUL is read to the field's end only.
    TNotifyIconData full = recordFor(form.get(), 1, velmora::NIF_TIP | velmora::NIF_ICON);
    // Overwrites all 64 bytes, including the NUL after "tip". Code that searched for a terminator
    // would read past the record, while the expected tooltip is exactly 64 characters long.
    std::memset(full.szTip, 'x', sizeof full.szTip);
    ASSERT_TRUE(velmora::shellNotifyIcon(velmora::NIM_ADD, full));
    QSystemTrayIcon* icon = tray::trayIconFor(full.hWnd, 1);
    EXPECT_EQ(icon->toolTip(), QString(64, QLatin1Char('x')));
    EXPECT_FALSE(icon->icon().isNull());

    // The record still holds a tip and an icon handle, but with flags 0 both must be ignored. The
    // add itself succeeds.
    TNotifyIconData bare = recordFor(form.get(), 2, 0);
    ASSERT_TRUE(velmora::shellNotifyIcon(velmora::NIM_ADD, bare));
    EXPECT_TRUE(tray::trayIconFor(bare.hWnd, 2)->toolTip().isEmpty());
    EXPECT_TRUE(tray::trayIconFor(bare.hWnd, 2)->icon().isNull());

    // Without NIF_MESSAGE, or with another callback message, a double-click reaches no handler.
    TNotifyIconData otherMessage = recordFor(form.get(), 3);
    // 1025 instead of 1024, with all three flags set. The callback is requested here but under a
    // message the form does not handle, unlike icons 1 and 2, which lack NIF_MESSAGE.
    otherMessage.uCallbackMessage = velmora::WM_USER + 1;
    ASSERT_TRUE(velmora::shellNotifyIcon(velmora::NIM_ADD, otherMessage));
    // Hidden by hand, so that a double-click that did reach the restore handler would show as a
    // visible window.
    form->hide();
    for (std::uint32_t id : {1u, 2u, 3u})
        emit tray::trayIconFor(tray::handleOf(form.get()), id)->activated(QSystemTrayIcon::DoubleClick);
    settle();
    EXPECT_TRUE(form->isHidden());

    for (std::uint32_t id : {1u, 2u, 3u}) {
        // The records are rebuilt with default flags, which differ from those used to add icons 1
        // and 2. The deletes still succeed because window and id alone pick the icon.
        TNotifyIconData r = recordFor(form.get(), id);
        EXPECT_TRUE(velmora::shellNotifyIcon(velmora::NIM_DELETE, r));
    }
}

} // namespace
