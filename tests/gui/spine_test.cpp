// The main window and the options window driven through their handlers and the dialog, menu
// and error box seams, in a sandbox with real files and the emulated registry.
#include "app/Unit1_Wallpaper.h"
#include "options/Settings.h"
#include "options/StartWithWindows.h"
#include "app/Unit2_Options.h"
#include "platform/platform.h"
#include "support/Sandbox.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorBox.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

using namespace velmora;
using velmora::test::Sandbox;
using velmora::widgets::ErrorRecorder;
using velmora::widgets::GradientButton;
using velmora::widgets::ScriptedDialogRunner;
using velmora::widgets::ScriptedPopupRunner;

namespace {

// Copies the rows in display order, so a test can compare the whole list at once, with order and
// duplicates counting.
std::vector<std::string> entries(const TForm1& form)
{
    std::vector<std::string> out;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        out.push_back(form.ListBox1->list().at(i));
    return out;
}

std::string caption(const QLabel* label)
{
    return label->text().toStdString();
}

// Looks up the start-up value under the Run key and reports whether it is there. If the key itself
// cannot be opened, it returns before touching *data, so the caller's string keeps its old
// contents. Once the key is open, it is closed whether or not the value was found.
bool runValuePresent(std::string* data = nullptr)
{
    platform::RegKey key = nullptr;
    if (platform::regOpenKey(kRunKey, platform::kKeyRead, key) != 0)
        return false;
    std::string value;
    const bool found = platform::regQueryString(key, kRunValueName, value) == 0;
    platform::regCloseKey(key);
    if (data)
        *data = value;
    return found;
}

// Member order matters here: the sandbox and the recorders are built before the windows and
// outlive them, so a window being destroyed can still reach them. Tests prepare files and
// environment variables first and call start() afterwards, because the windows read both while
// they are built.
class Spine : public ::testing::Test {
protected:
    // The path is redirected before a window exists, so that no test reads or writes settings
    // outside its sandbox.
    void SetUp() override { settings::overrideSettingsPath(settingsFile()); }
    void TearDown() override
    {
        // The windows go in the reverse of the order in which start() made them, and the settings
        // path is given back after both are gone.
        form2.reset();
        form1.reset();
        settings::overrideSettingsPath("");
    }
    // The doubled slash is kept on purpose in comparisons: the file system treats it as a single
    // separator, so writeSettings() reaches the same file as "exe/settings.ini".
    std::string settingsFile() const { return box.path("exe") + "//settings.ini"; }
    // Stands for one launch of the program. It can be called again for a second launch, but both
    // pointers must be reset first: make_unique builds the new window before the assignment
    // destroys the old one, so two main windows would otherwise exist for a moment.
    void start()
    {
        std::filesystem::create_directories(box.path("exe"));
        form1 = std::make_unique<TForm1>();
        form2 = std::make_unique<TForm2>();
    }
    void writeSettings(const std::string& text) { box.writeFile("exe/settings.ini", text); }

    Sandbox box;
    ErrorRecorder errors;
    ScriptedDialogRunner dialogs;
    ScriptedPopupRunner menus;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
};

} // namespace

// ---- Start-up -----------------------------------------------------------------------------------

TEST_F(Spine, StartUpScansBitmapsThenJpegsOfTheWindowsDirectory)
{
    const std::string dir = box.windowsDir();
    // Of these six names four are expected in the list: the upper-case extension and the leading
    // dot do not keep a bitmap out, while notes.txt and d.jpeg are left out although c.jpg is
    // taken.
    for (const char* name : {"b.BMP", "a.bmp", ".hidden.bmp", "c.jpg", "notes.txt", "d.jpeg"})
        box.writeFile(std::string("windows/") + name, "x");
    // A folder whose name ends in .bmp must not be listed as a picture, and the bitmap inside sub
    // shows that the scan does not go down into subfolders.
    std::filesystem::create_directories(dir + "/folder.bmp");
    std::filesystem::create_directories(dir + "/sub");
    box.writeFile("windows/sub/deep.bmp", "x");

    start();
    // The test assigns nothing to the global Form1, so this shows that building the window is
    // enough to set it.
    ASSERT_EQ(Form1, form1.get());
    std::vector<std::string> list = entries(*form1);
    ASSERT_EQ(list.size(), 4u);
    // The JPEG comes last because bitmaps are scanned first. The order among the bitmaps is not
    // part of the expectation, so c.jpg is taken off and the remaining three are sorted before
    // comparing.
    EXPECT_EQ(list.back(), dir + "/c.jpg");
    list.pop_back();
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{dir + "/.hidden.bmp", dir + "/a.bmp", dir + "/b.BMP"}));
    EXPECT_EQ(caption(form1->LabelSumOfFiles), "Total : 4 file(s)");
    EXPECT_EQ(form1->ListBox1->itemIndex(), -1);
    // isHidden() reads the label's own hidden flag. isVisible() would be false for all children of
    // a window that has not been shown, and so would prove nothing.
    EXPECT_TRUE(form1->Label3->isHidden());
    EXPECT_TRUE(form1->Label5->isHidden());
    EXPECT_TRUE(form1->ButtonApply->isEnabled());
    EXPECT_TRUE(form1->ButtonApply->isHidden());
    EXPECT_FALSE(form1->TimerAutoChangeWallpaper->enabled());
    EXPECT_EQ(form1->TimerAutoChangeWallpaper->interval(), 1000u);
    EXPECT_TRUE(form1->TimerWatch->enabled());
    EXPECT_EQ(form1->TimerWatch->interval(), 1000u);
    EXPECT_FALSE(TForm1Access::FAutoChangeOn(*form1));
    EXPECT_EQ(TForm1Access::FCurrentIndex(*form1), 0);
    EXPECT_EQ(TForm1Access::FPreviewBitmap(*form1), nullptr);
    // A size of zero shows that starting up has not filled in the tray icon data.
    EXPECT_EQ(TForm1Access::FTrayIconData(*form1).cbSize, 0u);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(Spine, MissingOrEmptyWindowsDirectoryGivesAnEmptyList)
{
    // The three cases are the sandbox's Windows folder with no files put in it, a path that does
    // not exist, and a plain file where a folder is expected. All three must give an empty list
    // without an error box.
    for (const std::string& windir : {box.windowsDir(), box.path("nowhere/at/all"), box.writeFile("plainfile", "")}) {
        setenv("WINDIR", windir.c_str(), 1);
        start();
        EXPECT_EQ(form1->ListBox1->count(), 0) << windir;
        EXPECT_EQ(caption(form1->LabelSumOfFiles), "Total : 0 file(s)");
        form2.reset();
        form1.reset();
    }
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(Spine, MainWindowLayout)
{
    start();
    TForm1& f = *form1;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(f.size(), QSize(689, 470));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.pos(), QPoint(294, 188));
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(99, 132, 192));
    EXPECT_TRUE(f.isHidden());

    // Positions are relative to the parent in the same row, so the inner panel's 7, 7 counts from
    // the corner of the outer panel and not from the window.
    const struct {
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
        bool shown;
    } controls[] = {
        {f.ListBox1, &f, {416, 24, 265, 361}, true},
        {f.PanelImage_Outer, &f, {8, 8, 401, 297}, true},
        {f.PanelImage_Inner, f.PanelImage_Outer, {7, 7, 387, 283}, true},
        {f.Image1, f.PanelImage_Inner, {0, 0, 386, 282}, true},
        {f.PanelInformasi, &f, {416, 392, 265, 73}, true},
        {f.PanelWatch, &f, {328, 371, 91, 35}, false},
        {f.ButtonApply, &f, {336, 448, 81, 25}, false},
        {f.CHButton1, &f, {8, 312, 401, 33}, true},
        {f.CHButton2, &f, {8, 352, 401, 33}, true},
        {f.CHButton3, &f, {8, 392, 201, 33}, true},
        {f.CHButton5, &f, {208, 392, 201, 33}, true},
        {f.CHButton4, &f, {8, 432, 401, 33}, true},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.widget->parentWidget(), c.parent) << c.widget->objectName().toStdString();
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
        EXPECT_EQ(!c.widget->isHidden(), c.shown) << c.widget->objectName().toStdString();
    }
    // The client area leaves out a border of two pixels on each side: 401 - 4 = 397 wide and 297 -
    // 4 = 293 high.
    EXPECT_EQ(f.PanelImage_Outer->clientWidth(), 397);
    EXPECT_EQ(f.PanelImage_Outer->clientHeight(), 293);
    EXPECT_EQ(f.LabelSumOfFiles->pos(), QPoint(18, 8));
    EXPECT_EQ(f.Label7->pos(), QPoint(416, 8));
    EXPECT_EQ(caption(f.Label7), "Items Currently in the List");
    EXPECT_EQ(caption(f.LabelWatch), "00:00:00 AM");
    EXPECT_EQ(f.ButtonApply->toolTip(), QStringLiteral("Apply the image to be wallpaper"));

    const struct {
        widgets::GradientButton* button;
        const char* text;
        QColor face;
    } buttons[] = {{f.CHButton1, "List Options", {206, 255, 249}},
                   {f.CHButton2, "Program Options", {206, 255, 249}},
                   {f.CHButton3, "Start Auto Change", {166, 202, 240}},
                   {f.CHButton4, "Quit Program", {206, 255, 249}},
                   {f.CHButton5, "Put Auto Change In Tray", {166, 202, 240}}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text().toStdString(), b.text);
        EXPECT_EQ(b.button->faceColor(), b.face) << b.text;
    }

    // Tab order: Apply (hidden), list, then the five buttons.
    const QWidget* chain[] = {f.ButtonApply, f.ListBox1,  f.CHButton1, f.CHButton2,
                              f.CHButton3,   f.CHButton4, f.CHButton5};
    // Seven widgets give six neighbouring pairs, and what follows the last button is not checked.
    // CHButton4 comes before CHButton5 in the chain although CHButton5 sits beside CHButton3 on
    // the screen.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        const QWidget* next = chain[i]->nextInFocusChain();
        // Qt's focus chain also holds widgets that take no focus, such as labels and panels. They
        // are stepped over, because the Tab key would pass them by as well.
        while (next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, chain[i + 1]) << i;
    }

    // Separators become "-", so that their places in the menu are compared along with the item
    // texts.
    auto texts = [](const QMenu* menu) {
        QStringList out;
        for (const QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    EXPECT_EQ(texts(f.PopupMenu2),
              (QStringList{QStringLiteral("Open Picture"), QStringLiteral("Delete Picture"), QStringLiteral("-"),
                           QStringLiteral("Add Multiple Pictures"), QStringLiteral("-"), QStringLiteral("Load A List"),
                           QStringLiteral("Save Current List")}));
    EXPECT_EQ(texts(f.PopupMenu1), (QStringList{QStringLiteral("Restore Form"), QStringLiteral("Change Wallpaper"),
                                                QStringLiteral("-"), QStringLiteral("Exit")}));

    EXPECT_EQ(f.OpenPictureDialog1->filter(),
              QStringLiteral("All files (*.bmp;*.jpg;*.jpeg;*.jpe)|*.bmp;*.jpg;*.jpeg;*.jpe|"
                             "JPEG Image File (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe|Bitmaps (*.bmp)|*.bmp"));
    EXPECT_EQ(f.OpenPictureDialog1->filterIndex(), 1);
    EXPECT_EQ(f.OpenDialog1->filter(), QStringLiteral("Image list (*.lst)|*.lst"));
    EXPECT_EQ(f.SaveDialog1->filter(), QStringLiteral("Image list (*.lst)|*.lst"));
    EXPECT_FALSE(f.SaveDialog1->options().overwritePrompt);
    // The titles start out empty. The picture dialog gets one later, when the command that adds
    // pictures sets it.
    for (const widgets::FileDialog* d : {f.OpenPictureDialog1, f.OpenDialog1, f.SaveDialog1})
        EXPECT_TRUE(d->title().isEmpty());
}

TEST(Clock, TwelveHourText)
{
    // The cases sit on the edges of the twelve-hour clock: hour 0 reads 12 AM, hour 12 stays 12
    // but turns to PM, and hour 13 wraps to 01. Single digits are padded to two.
    const struct {
        QTime time;
        const char* text;
    } cases[] = {{{0, 5, 9}, "12:05:09 AM"},
                 {{11, 59, 59}, "11:59:59 AM"},
                 {{12, 0, 0}, "12:00:00 PM"},
                 {{13, 1, 2}, "01:01:02 PM"},
                 {{23, 59, 59}, "11:59:59 PM"}};
    for (const auto& c : cases)
        EXPECT_EQ(clockText(c.time).toStdString(), c.text);
}

// The main window stays where it was designed whenever all of it shows there, and otherwise
// moves just enough into its monitor's work area.
TEST(WindowPlacement, MovesOnlyWhatDoesNotFit)
{
    // With a work area of 853 x 533, the right edge 294 + 697 = 991 is too far out, so x becomes
    // 853 - 697 = 156, and y becomes 533 - 500 = 33. In the "panel below" case 991 still fits into
    // 1024, so y alone changes, to 640 - 500 = 140. When the frame is larger than the area, 640 -
    // 697 would be negative, and the top left corner of the area wins, which keeps the title bar
    // in reach.
    const struct {
        const char* name;
        QRect frame;
        QRect workArea;
        QPoint expected;
    } cases[] = {
        {"fits where designed", {294, 188, 697, 500}, {0, 0, 1280, 800}, {294, 188}},
        {"fits exactly", {294, 188, 697, 500}, {0, 0, 991, 688}, {294, 188}},
        {"150 % on 1280 x 800", {294, 188, 697, 500}, {0, 0, 853, 533}, {156, 33}},
        {"a panel below", {294, 188, 697, 500}, {0, 0, 1024, 640}, {294, 140}},
        {"a panel above", {294, 10, 697, 500}, {0, 40, 1280, 760}, {294, 40}},
        {"a monitor to the right", {294, 188, 697, 500}, {1280, 0, 1920, 1080}, {1280, 188}},
        {"larger than the screen", {294, 188, 697, 500}, {0, 0, 640, 480}, {0, 0}},
        {"off to the top left", {-50, -20, 200, 100}, {0, 0, 800, 600}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fittedWindowPosition(c.frame, c.workArea), c.expected) << c.name;
}

TEST_F(Spine, ClockTickWritesOnlyTheHiddenLabel)
{
    start();
    // The handler is called directly, so the test need not wait a second for the timer. The text
    // depends on the real time, hence the check of its shape: hours 01 to 12, then minutes and
    // seconds up to 59.
    form1->TimerWatchTimer(form1->TimerWatch);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(0[1-9]|1[0-2]):[0-5]\\d:[0-5]\\d [AP]M$"))
                    .match(form1->LabelWatch->text())
                    .hasMatch());
    EXPECT_TRUE(form1->PanelWatch->isHidden());
}

// ---- List commands ----------------------------------------------------------------------------------

TEST_F(Spine, OpenPictureReplacesTheListAndCancelOrFailureKeepsIt)
{
    box.writeFile("windows/w.bmp", "x");
    start();
    // A row is selected first so that the -1 expected after the replacement shows that the old
    // selection was dropped.
    form1->ListBox1->setItemIndex(0);
    // This stores the answer that the next dialog will give. The paths name no files made by the
    // test, since the command adds what the dialog returns without needing the pictures to exist.
    dialogs.choose({QStringLiteral("/pics/one.jpg"), QStringLiteral("/pics/two.bmp")});
    form1->OpenPicture1->trigger();
    EXPECT_EQ(entries(*form1), (std::vector<std::string>{"/pics/one.jpg", "/pics/two.bmp"}));
    EXPECT_EQ(form1->ListBox1->itemIndex(), -1);
    EXPECT_EQ(caption(form1->LabelSumOfFiles), "Total : 2 file(s)");

    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].title.isEmpty());
    EXPECT_TRUE(dialogs.requests[0].options.allowMultiSelect);
    EXPECT_TRUE(dialogs.requests[0].options.hideReadOnly);
    EXPECT_EQ(dialogs.requests[0].kind, widgets::DialogKind::OpenPicture);

    // The first pass cancels the dialog and the second makes it fail. Both must keep the two
    // entries and, as the stale caption shows, still rewrite the count. The failure must not raise
    // an error box either.
    for (int i = 0; i < 2; ++i) {
        form1->LabelSumOfFiles->setCaption(QStringLiteral("stale"));
        if (i == 0)
            dialogs.cancel();
        else
            dialogs.fail();
        form1->OpenPicture1->trigger();
        EXPECT_EQ(entries(*form1).size(), 2u);
        EXPECT_EQ(caption(form1->LabelSumOfFiles), "Total : 2 file(s)");
    }
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(Spine, AddMultiplePicturesAppendsKeepsSelectionAndRetitlesTheDialog)
{
    start();
    // Answers are queued and used up one per dialog, so the first command gets one file and the
    // second gets two. The list ends with 1 + 2 = 3 entries, as a path already in the list is
    // added again.
    dialogs.choose({QStringLiteral("/pics/a.bmp")});
    dialogs.choose({QStringLiteral("/pics/a.bmp"), QStringLiteral("/pics/b.jpg")});
    form1->AddMultiplePictures1->trigger();
    form1->ListBox1->setItemIndex(0);
    form1->AddMultiplePictures1->trigger();
    EXPECT_EQ(entries(*form1), (std::vector<std::string>{"/pics/a.bmp", "/pics/a.bmp", "/pics/b.jpg"}));
    EXPECT_EQ(form1->ListBox1->itemIndex(), 0);
    EXPECT_EQ(caption(form1->LabelSumOfFiles), "Total : 3 file(s)");

    dialogs.cancel();
    form1->OpenPicture1->trigger();
    // OpenPicture1 runs the same dialog object as the adding command, so the third request still
    // carries the title set earlier. The second request likewise shows the file chosen in the
    // first one as its starting name.
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[0].title, QStringLiteral("Add image file ..."));
    EXPECT_EQ(dialogs.requests[2].title, QStringLiteral("Add image file ..."));
    EXPECT_EQ(dialogs.requests[1].fileName, QStringLiteral("/pics/a.bmp"));
    EXPECT_EQ(entries(*form1).size(), 3u);
}

TEST_F(Spine, DeletePictureRemovesTheSelectedEntryAndAlwaysClearsThePreview)
{
    start();
    // The list, the picture and both labels are set directly, so that each of the things the
    // command should clear is present beforehand.
    form1->ListBox1->items().assign({"/p/a.bmp", "/p/b.bmp"});
    form1->Image1->setPicture(QImage(4, 4, QImage::Format_RGB32));
    form1->Label3->show();
    form1->Label5->show();

    form1->DeletePicture1->trigger(); // nothing selected: nothing removed, the preview still goes
    EXPECT_EQ(form1->ListBox1->count(), 2);
    EXPECT_FALSE(form1->Image1->hasPicture());
    EXPECT_EQ(form1->Image1->geometry(), QRect(0, 0, 386, 282));
    EXPECT_TRUE(form1->Label3->isHidden());
    EXPECT_TRUE(form1->Label5->isHidden());
    EXPECT_EQ(caption(form1->LabelSumOfFiles), "Total : 2 file(s)");

    // After the last row is deleted the selection is -1 and does not move to a neighbour. A second
    // delete would therefore remove nothing unless a row were selected again.
    form1->ListBox1->setItemIndex(1);
    form1->DeletePicture1->trigger();
    EXPECT_EQ(entries(*form1), std::vector<std::string>{"/p/a.bmp"});
    EXPECT_EQ(form1->ListBox1->itemIndex(), -1);
    form1->ListBox1->setItemIndex(0);
    form1->DeletePicture1->trigger();
    EXPECT_EQ(caption(form1->LabelSumOfFiles), "Total : 0 file(s)");
}

TEST_F(Spine, ListOptionsPopsTheMenuAtTheReleasePointForAnyButton)
{
    start();
    form1->show();
    for (Qt::MouseButton b : {Qt::RightButton, Qt::LeftButton, Qt::MiddleButton})
        QTest::mouseClick(form1->CHButton1, b, {}, QPoint(30, 12));
    ASSERT_EQ(menus.shown.size(), 3u);
    for (const auto& shown : menus.shown) {
        EXPECT_EQ(shown.menu, form1->PopupMenu2);
        EXPECT_EQ(shown.position, form1->CHButton1->mapToGlobal(QPoint(30, 12)));
    }
    // A chosen item runs its command.
    menus.choices.push_back(QStringLiteral("Add Multiple Pictures"));
    // The menu choice and the dialog's answer must both be queued before the click, because the
    // click runs the menu, the command and the dialog before it returns.
    dialogs.choose({QStringLiteral("/m/x.bmp")});
    QTest::mouseClick(form1->CHButton1, Qt::RightButton, {}, QPoint(1, 1));
    EXPECT_EQ(entries(*form1), std::vector<std::string>{"/m/x.bmp"});
}

TEST_F(Spine, ListOptionsOpensFromTheKeyboardAndTheAccessibilityTreeUnderTheButton)
{
    start();
    form1->show();
    GradientButton* button = form1->CHButton1;
    button->setFocus();
    // A failed ASSERT inside the lambda leaves the lambda and not the test, so the checks after
    // the call still run.
    const auto pressAction = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Lets anything the action has posted to the event queue run before the caller looks at
        // the result.
        QCoreApplication::processEvents();
    };
    // Each way of opening the menu must open it exactly once, at the lower left corner of the
    // button, and leave the button released.
    const struct {
        const char* name;
        std::function<void()> act;
    } ways[] = {
        {"Space", [&] { QTest::keyClick(button, Qt::Key_Space); }},
        {"Return", [&] { QTest::keyClick(button, Qt::Key_Return); }},
        {"Enter", [&] { QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"Shift+F10", [&] { QTest::keyClick(button, Qt::Key_F10, Qt::ShiftModifier); }},
        {"Menu key",
         [&] {
             // What Qt makes of the Menu key (and Windows of Shift+F10 too) after the key itself.
             QTest::keyClick(button, Qt::Key_Menu);
             // The test sends the context menu event itself, since a simulated key press does not
             // produce one. It carries the centre of the button, yet the menu is expected under
             // the button, so the event's own point must not be used.
             const QPoint at = button->rect().center();
             QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, button->mapToGlobal(at));
             QCoreApplication::sendEvent(button, &menu);
         }},
        {"Shift+F10 then its context menu",
         [&] {
             // Here the key and the context menu event arrive one after the other for a single
             // press. The menu must open for one of them and not for both, or the count below
             // would be two.
             QTest::keyClick(button, Qt::Key_F10, Qt::ShiftModifier);
             const QPoint at = button->rect().center();
             QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, button->mapToGlobal(at), Qt::ShiftModifier);
             QCoreApplication::sendEvent(button, &menu);
         }},
        {"accessibility Press", [&] { pressAction(button); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Clearing the record makes the count of one apply to this way alone.
        menus.shown.clear();
        way.act();
        ASSERT_EQ(menus.shown.size(), 1u);
        EXPECT_EQ(menus.shown[0].menu, form1->PopupMenu2);
        EXPECT_EQ(menus.shown[0].position, button->mapToGlobal(QPoint(0, button->height())));
        EXPECT_FALSE(button->isDown());
    }

    // A key held down repeats its release: only the last one, when it is let go, opens it. Nor
    // does a click made by the program.
    menus.shown.clear();
    QTest::keyPress(button, Qt::Key_Return);
    // The last argument marks the release as an automatic repeat. Such a release must neither open
    // the menu nor let the button come up.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(button, &repeat);
    EXPECT_TRUE(menus.shown.empty());
    EXPECT_TRUE(button->isDown());
    QTest::keyRelease(button, Qt::Key_Return);
    EXPECT_EQ(menus.shown.size(), 1u);
    menus.shown.clear();
    // A click made in code has neither a release point nor a key behind it, and it must leave the
    // menu closed.
    button->click();
    EXPECT_TRUE(menus.shown.empty());

    // The other buttons click with Return and with the accessibility action, as with Space.
    QTest::keyClick(form1->CHButton2, Qt::Key_Return);
    EXPECT_TRUE(form2->isVisible());
    // The window is hidden again so that the accessibility action has to show it itself.
    form2->hide();
    pressAction(form1->CHButton2);
    EXPECT_TRUE(form2->isVisible());
    EXPECT_TRUE(menus.shown.empty());
}

TEST_F(Spine, ScreenReadersFindLabelledControlsThePreviewAndOpenMenus)
{
    start();
    QAccessibleInterface* style = QAccessible::queryAccessibleInterface(form2->ComboBoxDisplayStyle);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->role(), QAccessible::ComboBox);
    EXPECT_EQ(style->text(QAccessible::Name), QStringLiteral("Display Wallpaper Style :"));
    form2->ComboBoxDisplayStyle->setCurrentIndex(1);
    EXPECT_EQ(style->text(QAccessible::Value), QStringLiteral("Tile")) << "the choice is the value, not the name";
    EXPECT_EQ(form2->Label1->buddy(), form2->ComboBoxDisplayStyle);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form2->SpinEditTimeInterval)->text(QAccessible::Name),
              QStringLiteral("Set Background Change Interval"));

    QAccessibleInterface* preview = QAccessible::queryAccessibleInterface(form1->Image1);
    EXPECT_EQ(preview->role(), QAccessible::Graphic);
    EXPECT_EQ(preview->text(QAccessible::Name), QStringLiteral("Preview"));

    // An open menu is the application's last child, with its items; closed, it is gone again.
    form1->show();
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    // The count with the menu closed is also the index of the menu once it opens: children are
    // numbered from zero and the menu is added at the end.
    const int closed = application->childCount();
    // popup() returns at once, where exec() would wait until the menu closed, so the open menu can
    // be examined here.
    form1->PopupMenu2->popup(form1->mapToGlobal(QPoint(20, 20)));
    ASSERT_EQ(application->childCount(), closed + 1);
    QAccessibleInterface* menu = application->child(closed);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    EXPECT_EQ(application->indexOfChild(menu), closed);
    EXPECT_EQ(menu->parent()->object(), qApp);
    QStringList items;
    for (int i = 0; i < menu->childCount(); ++i) {
        // Separators are children of the menu too, but with another role. Leaving them out turns
        // the seven entries of the menu into five names.
        if (menu->child(i)->role() == QAccessible::MenuItem)
            items << menu->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("Open Picture"), QStringLiteral("Delete Picture"),
                                  QStringLiteral("Add Multiple Pictures"), QStringLiteral("Load A List"),
                                  QStringLiteral("Save Current List")}));
    form1->PopupMenu2->hide();
    EXPECT_EQ(application->childCount(), closed);
}

// ---- Options window and the settings file ----------------------------------------------------------

TEST_F(Spine, OptionsWindowLayout)
{
    start();
    ASSERT_EQ(Form2, form2.get());
    TForm2& f = *form2;
    // The trailing space is part of the expected title.
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Options "));
    EXPECT_EQ(f.size(), QSize(388, 166));
    EXPECT_TRUE(f.windowFlags() & Qt::Tool);
    EXPECT_TRUE(f.isHidden());
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(99, 132, 192));
    EXPECT_EQ(f.ComboBoxDisplayStyle->count(), 3);
    EXPECT_EQ(f.ComboBoxDisplayStyle->itemText(2), QStringLiteral("Stretch"));
    EXPECT_FALSE(f.ComboBoxDisplayStyle->isEditable());
    EXPECT_EQ(f.SpinEditTimeInterval->geometry(), QRect(256, 34, 43, 22));
    EXPECT_EQ(f.CheckBox2->text(), QStringLiteral("Load when Windows starts"));
    EXPECT_EQ(f.Button2->text(), QStringLiteral("Close"));
    EXPECT_FALSE(f.Button2->isDefault());
    EXPECT_EQ(f.Bevel1->geometry(), QRect(9, 9, 368, 120));
}

TEST_F(Spine, SettingsAreReadIntoTheOptionsWindow)
{
    // Delay may be hexadecimal, so 0x0A gives 10, and it is held between 1 and 1000: 5000 becomes
    // 1000, while 0 and -3 become 1. Text that is not a number falls back to the default, so "abc"
    // gives 1 and "yes" leaves Random off, whereas 2 turns it on. Display 7 or -1 selects nothing,
    // but an empty value gives 0.
    const struct {
        const char* file; // nullptr: no file
        bool random;
        bool startup;
        const char* interval;
        int display;
    } cases[] = {
        {nullptr, false, false, "1", 0},
        {"[Settings]\r\nDelay=0x0A\r\n", false, false, "10", 0},
        {"[Settings]\r\nDelay=5000\r\nDisplay=2\r\nRandom=2\r\n", true, false, "1000", 2},
        {"[Settings]\r\nDelay=0\r\nDisplay=7\r\n", false, false, "1", -1},
        {"[Settings]\r\nDelay=-3\r\nDisplay=-1\r\nStartup=0\r\n", false, false, "1", -1},
        {"[Settings]\r\nDelay=abc\r\nDisplay=\r\nRandom=yes\r\n", false, false, "1", 0},
        {"\x01\x02\xff junk \r\n[[[\r\n=\r\n", false, false, "1", 0},
    };
    for (const auto& c : cases) {
        // Each case begins without a file, so none can read what the one before it wrote. Removing
        // a file that does not exist is not an error.
        std::filesystem::remove(box.path("exe/settings.ini"));
        if (c.file)
            writeSettings(c.file);
        start();
        const std::string what = c.file ? c.file : "(none)";
        EXPECT_EQ(form2->CheckBoxRandom->isChecked(), c.random) << what;
        EXPECT_EQ(form2->CheckBox2->isChecked(), c.startup) << what;
        EXPECT_EQ(form2->SpinEditTimeInterval->text().toStdString(), c.interval) << what;
        EXPECT_EQ(form2->ComboBoxDisplayStyle->currentIndex(), c.display) << what;
        EXPECT_TRUE(form2->ComboBoxDisplayStyle->isEnabled());
        EXPECT_TRUE(form2->SpinEditTimeInterval->isEnabled());
        EXPECT_TRUE(form2->CheckBoxRandom->isEnabled());
        form2.reset();
        form1.reset();
    }
    // No case stores Startup=1, so reading the settings must not have registered the program. The
    // next test covers the stored flag.
    EXPECT_FALSE(runValuePresent());
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(Spine, StoredStartupRegistersTheRunningProgram)
{
    writeSettings("[Settings]\r\nStartup=1\r\nDelay=3\r\n");
    start();
    EXPECT_TRUE(form2->CheckBox2->isChecked());
    std::string data;
    // Ticking the box while the settings are read is enough to write the registry value. The Delay
    // of 3 checked further down shows that reading goes on after a successful registration.
    ASSERT_TRUE(runValuePresent(&data));
    EXPECT_EQ(data, startCommandLine());
    EXPECT_EQ(form2->SpinEditTimeInterval->value(), 3);

    form2->CheckBox2->setChecked(false); // a change in code runs the handler too
    EXPECT_FALSE(runValuePresent());
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(Spine, FailingStartupRegistrationEndsTheReading)
{
    writeSettings("[Settings]\r\nStartup=1\r\nDelay=30\r\nDisplay=2\r\n");
    // A registry hive that cannot be written: its folder is a plain file.
    setenv("XDG_DATA_HOME", box.writeFile("not-a-folder", "").c_str(), 1);
    start();
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "Failed to set data for 'Rezaradov'"); // no full stop after a quote
    // The box is already ticked when the registration fails, and nothing after it is read: the
    // interval stays at 1 instead of 30. The style stays at -1 instead of 2, which also differs
    // from the 0 that a missing file gives.
    EXPECT_TRUE(form2->CheckBox2->isChecked());
    EXPECT_EQ(form2->SpinEditTimeInterval->value(), 1);
    EXPECT_EQ(form2->ComboBoxDisplayStyle->currentIndex(), -1);
}

TEST_F(Spine, ClosingTheMainWindowWritesTheSettings)
{
    start();
    form1->show();
    EXPECT_TRUE(form1->close());
    // The keys are written in a fixed order, flags as 0 or 1, and the lines end in CR LF.
    EXPECT_EQ(Sandbox::readFile(settingsFile()), "[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n");

    // A typed interval is written as it reads: 1500 unclamped, an empty box as 1.
    form2->CheckBoxRandom->setChecked(true);
    form2->ComboBoxDisplayStyle->setCurrentIndex(-1);
    form2->SpinEditTimeInterval->setText(QStringLiteral("1500"));
    // Closing hides the window but does not destroy it, so the same object can be shown and closed
    // again for another write.
    form1->show();
    EXPECT_TRUE(form1->close());
    EXPECT_EQ(Sandbox::readFile(settingsFile()), "[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=1500\r\nDisplay=-1\r\n");
    form2->SpinEditTimeInterval->setText(QString());
    form1->show();
    form1->close();
    EXPECT_NE(Sandbox::readFile(settingsFile()).find("Delay=1\r\n"), std::string::npos);
    EXPECT_TRUE(errors.messages.empty());

    // The next start clamps what was written.
    form2->SpinEditTimeInterval->setText(QStringLiteral("1500"));
    form1->show();
    form1->close();
    form2.reset();
    form1.reset();
    start();
    // The 1500 went into the file unchanged. The limit of 1000 is applied when the value is read
    // back.
    EXPECT_EQ(form2->SpinEditTimeInterval->value(), 1000);
    EXPECT_TRUE(form2->CheckBoxRandom->isChecked());
}

TEST_F(Spine, AnUnwritableSettingsFileKeepsTheWindowOpen)
{
    start();
    const std::string path = box.path("gone") + "//settings.ini";
    // The path changes after start(), so reading succeeds and the write on closing is what fails,
    // because the folder "gone" is not created. A refused close keeps the window and its unsaved
    // settings available to the user.
    settings::overrideSettingsPath(path);
    form1->show();
    EXPECT_FALSE(form1->close());
    EXPECT_TRUE(form1->isVisible());
    EXPECT_EQ(errors.messages, std::vector<std::string>{"Unable to write to " + path + "."});
}

namespace {
// The replacement for the shell call is a free function without access to the test, so it leaves
// its records here. They outlast a test and have to be cleared before use.
std::vector<velmora::TNotifyIconData> g_deleted;
bool recordDelete(std::uint32_t message, velmora::TNotifyIconData& data)
{
    // The data is copied at the moment of the call, so later changes to the window's own structure
    // do not alter the record.
    if (message == velmora::NIM_DELETE)
        g_deleted.push_back(data);
    return false;
}
} // namespace

TEST_F(Spine, QuitProgramDeletesTheIconAndCloses)
{
    start();
    form1->show();
    // Values other than zero are put in first, so the checks can show that quitting clears uFlags
    // before the icon is deleted and leaves cbSize as it was.
    TForm1Access::FTrayIconData(*form1).uFlags = 7;
    TForm1Access::FTrayIconData(*form1).cbSize = 88;
    g_deleted.clear();
    const auto previous = velmora::setShellNotifyIcon(&recordDelete);
    form1->CHButton4->click();
    // The earlier function is put back before the first assertion, because a failing ASSERT would
    // leave the test and keep the replacement in place for later ones.
    velmora::setShellNotifyIcon(previous);
    ASSERT_EQ(g_deleted.size(), 1u);
    EXPECT_EQ(g_deleted[0].uFlags, 0u);
    EXPECT_EQ(g_deleted[0].cbSize, 88u);
    EXPECT_FALSE(form1->isVisible());
    // Quitting closes the main window in the usual way, so the settings are saved here too.
    EXPECT_TRUE(std::filesystem::exists(settingsFile()));
}

TEST_F(Spine, ProgramOptionsShowsOneOptionsWindowCentredAndCloseHidesIt)
{
    start();
    form1->show();
    form1->CHButton2->click();
    // The second click finds the window already open and must leave it where it is.
    const QPoint first = form2->pos();
    form1->CHButton2->click();
    EXPECT_TRUE(form2->isVisible());
    EXPECT_EQ(form2->pos(), first);
    EXPECT_GE(first.x(), 0);
    EXPECT_GE(first.y(), 0);

    // The box has the focus while the text goes in, and after closing it reads 1000. In the test
    // that writes the settings, the same text set without focus stays at 1500.
    form2->SpinEditTimeInterval->setFocus();
    form2->SpinEditTimeInterval->setText(QStringLiteral("1500"));
    form2->Button2->click();
    EXPECT_FALSE(form2->isVisible());
    EXPECT_EQ(form2->SpinEditTimeInterval->text(), QStringLiteral("1000"));

    // Moving the hidden window shows that centring belongs to the first showing: the next click
    // must keep the place it was given.
    form2->move(40, 50);
    form1->CHButton2->click();
    EXPECT_EQ(form2->pos(), QPoint(40, 50));
    EXPECT_TRUE(errors.messages.empty());
}
