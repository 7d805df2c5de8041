/*
 * Tests drive the widgets as a user would, with synthetic clicks, keys and focus moves, then
 * compare the visible text, the selection, the signal counts or the requests handed to a dialog
 * runner. Dialog tests either script the answers through a runner that records each request, or
 * set up a real QFileDialog and inspect its model and preview pane. Those that touch files or
 * settings work in a Sandbox and first redirect QSettings into it where stored values matter.
 * QSettings paths, the working folder and the organisation name belong to the whole process, so
 * the order of setup and restoring counts.
 */
#include "common/Dispatch.h"
#include "support/Sandbox.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorBox.h"
#include "widgets/FileDialogHistory.h"
#include "widgets/GradientButton.h"
#include "widgets/ListBox.h"
#include "widgets/SpinEdit.h"
#include "widgets/Timer.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace velmora::widgets;
using velmora::test::Sandbox;

namespace {

// Busy-waits without running an event loop, so wall time passes but no timeout can be delivered
// meanwhile.
void spin(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
    }
}

} // namespace

// ---- Timer -----------------------------------------------------------------------------------------

TEST(Timer, SameValueKeepsTheCountdownAndARealChangeRestartsIt)
{
    Timer timer;
    timer.setInterval(10000);
    ASSERT_TRUE(timer.isCounting());
    // After 30 ms about 9970 ms remain. That gap is what separates a countdown still running from
    // one just restarted at 10000.
    spin(30);
    const int before = timer.remainingTime();
    ASSERT_LT(before, 9990);
    // Neither call changes anything: the interval is already 10000 and the timer already counts. A
    // restart here would push the remaining time back above the value taken before.
    timer.setInterval(10000);
    timer.setEnabled(true);
    EXPECT_LE(timer.remainingTime(), before);

    // Had the old countdown gone on, at most about 9970 ms would be left, so a reading above 19000
    // proves a fresh start.
    timer.setInterval(20000);
    EXPECT_GT(timer.remainingTime(), 19000);
    timer.setEnabled(false);
    EXPECT_FALSE(timer.isCounting());
    // Enabling again starts the full interval afresh; it does not resume from where the countdown
    // was stopped.
    timer.setEnabled(true);
    EXPECT_GT(timer.remainingTime(), 19000);
    // Zero means stopped here, unlike a plain QTimer, where a zero interval fires on every pass of
    // the event loop.
    timer.setInterval(0);
    EXPECT_FALSE(timer.isCounting());
}

TEST(Timer, TicksAgainAndAgain)
{
    Timer timer;
    QSignalSpy ticks(&timer, &Timer::timeout);
    timer.setInterval(5);
    // Each wait runs the event loop until a tick arrives or two seconds pass, so a timer that
    // fires just once fails the test instead of looping forever.
    while (ticks.count() < 3)
        ASSERT_TRUE(ticks.wait(2000));
}

// ---- SpinEdit ------------------------------------------------------------------------------------

TEST(SpinEdit, SettingClampsAndReadingParsesTheText)
{
    SpinEdit edit;
    edit.setRange(1, 1000);
    const struct {
        std::int64_t set;
        const char* shown;
    } sets[] = {{5000, "1000"}, {0, "1"}, {-3, "1"}, {1000, "1000"}, {42, "42"}};
    // Setting goes through the range 1 to 1000: 5000 becomes 1000, while 0 and -3 become 1.
    for (const auto& s : sets) {
        edit.setValue(s.set);
        EXPECT_EQ(edit.text().toStdString(), s.shown);
    }
    // Reading does not clamp: 1500 and -7 come back as typed although they lie outside the range.
    // Hexadecimal is understood, so 0x0A gives 10. Text that is empty or no integer gives 1, which
    // is also this range's lower bound.
    const struct {
        const char* text;
        std::int32_t value;
    } reads[] = {{"", 1}, {"abc", 1}, {"0x0A", 10}, {"1500", 1500}, {"-7", -7}, {"1,5", 1}};
    for (const auto& r : reads) {
        edit.setText(QString::fromLatin1(r.text));
        EXPECT_EQ(edit.value(), r.value) << r.text;
    }
}

TEST(SpinEdit, ButtonsAndArrowKeysStepFromTheTextAndClamp)
{
    SpinEdit edit;
    edit.setRange(1, 1000);
    // A step parses the text, adds or subtracts one and clamps the result: 1500 goes up to 1501
    // and lands on 1000, while abc reads as 1 and steps to 2. The two extreme rows start at the
    // limits of a 32-bit integer, where the step itself must not wrap around to the other end of
    // the range.
    const struct {
        const char* text;
        Qt::Key key;
        const char* after;
    } steps[] = {{"5", Qt::Key_Up, "6"},
                 {"5", Qt::Key_Down, "4"},
                 {"1", Qt::Key_Down, "1"},
                 {"abc", Qt::Key_Up, "2"},
                 {"1500", Qt::Key_Up, "1000"},
                 {"2147483647", Qt::Key_Up, "1000"},
                 {"-2147483648", Qt::Key_Down, "1"}};
    for (const auto& s : steps) {
        edit.setText(QString::fromLatin1(s.text));
        QTest::keyClick(&edit, s.key);
        EXPECT_EQ(edit.text().toStdString(), s.after) << s.text;
    }
}

TEST(SpinEdit, AcceptsOnlyNumberKeys)
{
    SpinEdit edit;
    edit.setText(QString());
    // Letters and the space are dropped one key at a time, while signs pass at any position. The
    // field therefore filters characters and does not check that the whole is a number.
    QTest::keyClicks(&edit, QStringLiteral("1a2+ -x3"));
    EXPECT_EQ(edit.text(), QStringLiteral("12+-3"));
    // Return must leave the text alone, and Backspace must still get through the key filter to
    // delete the 3.
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("12+-"));
}

TEST(SpinEdit, ClampsOnlyWhenFocusMovesWithinItsWindow)
{
    QWidget window;
    auto* edit = new SpinEdit(&window);
    edit->setRange(1, 1000);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    // A second top-level window, so that focus can leave the edit without moving to a sibling in
    // the same window.
    QWidget elsewhere;
    auto* outside = new QLineEdit(&elsewhere);
    elsewhere.show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    edit->setFocus();
    // Setting the text directly puts 1500 in the field unclamped, out of range until something
    // corrects it.
    edit->setText(QStringLiteral("1500"));
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    outside->setFocus();
    // Focus went to another window, so the value out of range stays for the user to come back to.
    EXPECT_EQ(edit->text(), QStringLiteral("1500"));

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // The clamp hangs on the edit losing focus, so the next step would prove nothing unless the
    // edit really holds it first.
    ASSERT_TRUE(edit->hasFocus());
    other->setFocus();
    EXPECT_EQ(edit->text(), QStringLiteral("1000"));

    edit->setFocus();
    // Text that is no number is left as it stands when focus moves; it is not replaced by the 1 it
    // would read as.
    edit->setText(QStringLiteral("x"));
    other->setFocus();
    EXPECT_EQ(edit->text(), QStringLiteral("x"));
}

// ---- ListBox -------------------------------------------------------------------------------------

class ListBoxTest : public ::testing::Test {
protected:
    // The box is shown before each test so that its rows are laid out and clicks can be aimed at
    // their rectangles.
    void SetUp() override
    {
        box.resize(265, 361);
        box.items().appendAll({"/p/a.bmp", "/p/b.jpg", "/p/c.bmp"});
        box.show();
    }
    void clickRow(int row)
    {
        // visualRect answers in viewport coordinates, which is why the click goes to the viewport
        // and not to the box itself.
        const QRect r = box.visualRect(box.model()->index(row, 0));
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, r.center());
    }
    ListBox box;
};

TEST_F(ListBoxTest, OnlyTheUserChangesTheSelectionVisibly)
{
    QSignalSpy user(&box, &ListBox::userSelectionChanged);
    // A selection set from code moves the index but must not raise the user signal.
    box.setItemIndex(1);
    EXPECT_EQ(box.itemIndex(), 1);
    EXPECT_EQ(user.count(), 0);

    clickRow(2);
    EXPECT_EQ(box.itemIndex(), 2);
    EXPECT_EQ(user.count(), 1);
    clickRow(2); // the same entry again still counts as a choice
    EXPECT_EQ(user.count(), 2);
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.itemIndex(), 1);
    EXPECT_EQ(user.count(), 3);
    QTest::mouseClick(box.viewport(), Qt::RightButton, {}, box.visualRect(box.model()->index(0, 0)).center());
    EXPECT_EQ(box.itemIndex(), 1);
    // In a plain Qt view a Ctrl click on the selected row can deselect it; here row 1 has to stay
    // selected.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      box.visualRect(box.model()->index(1, 0)).center());
    EXPECT_EQ(box.itemIndex(), 1); // a single-selection list is never emptied by a click

    // Removing the selected entry leaves no selection instead of passing it to a neighbour. Three
    // signals were counted before the right click, the Ctrl click and this removal, and together
    // these add just one.
    box.items().removeAt(1);
    EXPECT_EQ(box.itemIndex(), -1);
    EXPECT_EQ(user.count(), 4);
}

TEST_F(ListBoxTest, AppendsKeepTheSelectionReplacingClearsIt)
{
    box.setItemIndex(1);
    box.items().append("/p/d.bmp");
    // Duplicates and empty strings are ordinary entries: 3 + 1 + 2 gives 6 rows, with the second
    // d.bmp at index 4 and the empty one at index 5.
    box.items().appendAll({"/p/d.bmp", ""});
    EXPECT_EQ(box.itemIndex(), 1);
    ASSERT_EQ(box.count(), 6);
    EXPECT_EQ(box.model()->rowCount(), 6);
    EXPECT_EQ(box.model()->index(5, 0).data().toString(), QString());
    EXPECT_EQ(box.list().at(4), "/p/d.bmp");

    // Replacing the contents drops the selection even though the old index 1 might otherwise have
    // been carried over or clamped.
    box.items().assign({"/q/x.bmp"});
    EXPECT_EQ(box.itemIndex(), -1);
    EXPECT_EQ(box.model()->index(0, 0).data().toString(), QStringLiteral("/q/x.bmp"));
    box.items().clear();
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.model()->rowCount(), 0);
}

TEST_F(ListBoxTest, ABatchAnnouncesItsRowsOnceAndKeepsTheSelection)
{
    box.setItemIndex(0);
    QSignalSpy inserted(box.model(), &QAbstractItemModel::rowsInserted);
    {
        // While the batch lives, appended entries reach the list at once but not the model: the
        // list counts 1003 and the model still 3. The end of the scope announces the 1000 new rows
        // in a single insertion, so views do not react once per entry.
        ListBox::Batch batch(box);
        for (int i = 0; i < 1000; ++i)
            box.items().append("/p/" + std::to_string(i) + ".bmp");
        EXPECT_EQ(box.count(), 1003);
        EXPECT_EQ(box.model()->rowCount(), 3);
    }
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(box.model()->rowCount(), 1003);
    EXPECT_EQ(box.itemIndex(), 0);
    // The last new row must have its normal height straight after the batch, which shows that the
    // view's layout has caught up with the model.
    EXPECT_EQ(box.visualRect(box.model()->index(1002, 0)).height(), 13);
}

// ---- GradientButton --------------------------------------------------------------------------------

TEST(GradientButton, ReportsEveryReleaseAndClicksOnlyForTheLeftButton)
{
    GradientButton button(QStringLiteral("List Options"));
    button.resize(401, 33);
    button.show();
    QSignalSpy released(&button, &GradientButton::mouseReleased);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    // The right button goes first, so the first recorded release can be told from the left one.
    // All three report a release, but the click signal comes once, from the left.
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton})
        QTest::mouseClick(&button, b, {}, QPoint(12, 7));
    ASSERT_EQ(released.count(), 3);
    // In the release signal, argument 0 is the button and argument 2 the position within the
    // widget.
    EXPECT_EQ(released.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(released.at(0).at(2).toPoint(), QPoint(12, 7));
    EXPECT_EQ(clicked.count(), 1);

    // The button must still present itself to assistive tools as a button named by its caption.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("List Options"));
    // Grabbing renders the widget, so the painting code runs in this test too.
    EXPECT_FALSE(button.grab().isNull());
}

// ---- Dialog seams ----------------------------------------------------------------------------------

TEST(FileDialog, RemembersTheLastChoiceAndTreatsFailureAsCancel)
{
    // While the runner is in scope it answers for the dialogs: scripted results are used up in
    // order and every request is kept for the checks below.
    ScriptedDialogRunner runner;
    FileDialog dialog(DialogKind::Open);
    dialog.setFilter(QStringLiteral("Image list (*.lst)|*.lst"));
    runner.choose({QStringLiteral("/data/lists/a.lst")}, 1);
    runner.cancel();
    runner.fail();
    // An accepted dialog that names no file counts as a cancel as well.
    runner.choose({});
    EXPECT_TRUE(dialog.execute());
    EXPECT_EQ(dialog.files(), QStringList{QStringLiteral("/data/lists/a.lst")});
    EXPECT_FALSE(dialog.execute());
    EXPECT_FALSE(dialog.execute());
    EXPECT_FALSE(dialog.execute());
    // Neither the cancel, the failure nor the empty choice may wipe out the file chosen first.
    EXPECT_EQ(dialog.fileName(), QStringLiteral("/data/lists/a.lst"));
    ASSERT_EQ(runner.requests.size(), 4u);
    EXPECT_EQ(runner.requests[0].fileName, QString());
    // The second request starts from the first choice, both its file name and the folder derived
    // from it.
    EXPECT_EQ(runner.requests[1].fileName, QStringLiteral("/data/lists/a.lst"));
    EXPECT_EQ(runner.requests[1].initialDir, QStringLiteral("/data/lists"));
    EXPECT_EQ(runner.requests[1].filter, QStringLiteral("Image list (*.lst)|*.lst"));
}

// A dialog with no folder of its own opens where the user's last file dialog was (kept between
// runs), else in the user's pictures: never in the working folder, nor in "/" or the program's
// own folder that an earlier version opened by itself. A dialog's own last choice comes first.
TEST(FileDialog, OpensWhereTheUsersPicturesAre)
{
    Sandbox box;
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    const QString settings = q(box.path("settings"));
    // Both formats are redirected, so stored folders are read from and written to the sandbox and
    // not the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    std::filesystem::create_directories(box.path("home/Bilder"));
    std::filesystem::create_directories(box.path("used"));
    // The pictures folder has a name other than the usual one, so a hard-coded Pictures would fail
    // the comparison.
    box.writeFile("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    const QString pictures = q(box.path("home/Bilder"));
    const QString used = q(box.path("used"));
    const QString program = QCoreApplication::applicationDirPath();
    const QString workingFolder = QDir::currentPath();
    // Working in the root makes a fallback to the working folder visible, because it would yield
    // "/" instead of the pictures folder. The previous folder is put back at the end of the test.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/")));
    const struct {
        const char* name;
        QString stored;
        QString expected;
    } cases[] = {
        {"nothing stored", QString(), pictures},
        {"the last folder", used, used},
        {"the root", QStringLiteral("/"), pictures},
        {"the program's folder", program, pictures},
        {"a folder that is gone", q(box.path("gone")), pictures},
    };
    for (const auto& c : cases) {
        // An empty entry stands for a key that does not exist, so the key is removed and not
        // stored as an empty string.
        if (c.stored.isEmpty())
            QSettings().remove(QStringLiteral("FileDialog/lastVisited"));
        else
            QSettings().setValue(QStringLiteral("FileDialog/lastVisited"), QUrl::fromLocalFile(c.stored).toString());
        ScriptedDialogRunner runner;
        // Each case needs a new dialog, as one that had already been used could bring its own last
        // choice. With nothing scripted, execute reports false but the request is still recorded.
        FileDialog dialog(DialogKind::OpenPicture);
        EXPECT_FALSE(dialog.execute());
        ASSERT_EQ(runner.requests.size(), 1u);
        EXPECT_EQ(runner.requests[0].initialDir, c.expected) << c.name;
    }

    {
        ScriptedDialogRunner runner;
        FileDialog dialog(DialogKind::Save);
        runner.choose({used + QStringLiteral("/a.lst")});
        EXPECT_TRUE(dialog.execute());
        EXPECT_FALSE(dialog.execute());
        ASSERT_EQ(runner.requests.size(), 2u);
        EXPECT_EQ(runner.requests[1].initialDir, used) << "the dialog's own folder";
    }
    // Clears the whole group so that no stored folder can influence the real dialog that follows.
    QSettings().remove(QStringLiteral("FileDialog"));

    // Qt's own dialog, as the program runs it, shows that folder, whatever Qt remembers itself.
    QString shown;
    QTimer watch;
    // The real dialog blocks inside execute, so this timer works from within its event loop: it
    // looks for a visible QFileDialog every 20 ms, notes its folder and rejects it. That rejection
    // is what lets execute return, with false.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* open = qobject_cast<QFileDialog*>(window); open && open->isVisible()) {
                shown = open->directory().absolutePath();
                open->reject();
            }
        }
    });
    watch.start(20);
    FileDialog real(DialogKind::OpenPicture);
    EXPECT_FALSE(real.execute());
    EXPECT_EQ(shown, pictures);
    ASSERT_TRUE(QDir::setCurrent(workingFolder));
}

TEST(FileDialog, FilterTextBecomesQtNameFilters)
{
    // Each label and pattern pair becomes one Qt filter, with semicolons turned into spaces. A
    // label that already ends in its patterns gets them rewritten, not repeated, while a bare
    // label such as Lists gains them in brackets.
    EXPECT_EQ(qtNameFilters(QStringLiteral(
                  "All files (*.bmp;*.jpg)|*.bmp;*.jpg|JPEG Image File (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp")),
              (QStringList{QStringLiteral("All files (*.bmp *.jpg)"), QStringLiteral("JPEG Image File (*.jpg)"),
                           QStringLiteral("Bitmaps (*.bmp)")}));
    EXPECT_EQ(qtNameFilters(QStringLiteral("Lists|*.lst")), QStringList{QStringLiteral("Lists (*.lst)")});
    EXPECT_TRUE(qtNameFilters(QString()).isEmpty());
}

// Qt's file dialog saves its memory under Qt's shared name as it is destroyed; held around it,
// FileDialogHistory keeps that memory under the program's name and gives Qt's name back what
// another program kept there.
TEST(FileDialogHistory, KeepsTheDialogsMemoryUnderTheProgramsName)
{
    Sandbox box;
    const QString home = QString::fromStdString(box.path("settings"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home);
    const QString organisation = QCoreApplication::organizationName();
    // A QSettings built without arguments takes its file from the organisation and application
    // names, so this has to be set before the program's own values are written.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    const QString other = QStringLiteral("file:///another/program");
    const QString ours = QStringLiteral("file:///our/pictures");
    // Both places get different histories, so a mix-up between them shows in either direction.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).setValue("FileDialog/history", QStringList{other});
    QSettings().setValue("FileDialog/history", QStringList{ours});
    const QString folder = QString::fromStdString(box.path("pics"));
    box.writeFile("pics/a.bmp", "x");

    {
        // Declared before the dialog and therefore destroyed after it, so it can collect what the
        // dialog writes in its own destructor. While it lives, Qt's name holds the program's
        // history.
        const FileDialogHistory history;
        EXPECT_EQ(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).value("FileDialog/history"),
                  QStringList{ours});
        QFileDialog dialog(nullptr, QStringLiteral("Open"), folder);
        // A native dialog would not go through Qt's own widgets, and their stored memory is what
        // is being tested.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }

    QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
    // The other keys the dialog saved, such as its last folder, must be gone from Qt's name,
    // leaving just the history that was there before.
    EXPECT_EQ(qt.allKeys(), QStringList{QStringLiteral("FileDialog/history")});
    EXPECT_EQ(qt.value("FileDialog/history"), QStringList{other});
    QSettings own;
    EXPECT_EQ(own.fileName(), home + QStringLiteral("/Velmora/Velmora.conf"));
    EXPECT_EQ(own.value("FileDialog/lastVisited").toString(), QUrl::fromLocalFile(folder).toString())
        << own.allKeys().join(u' ').toStdString();
    QCoreApplication::setOrganizationName(organisation);
}

// The filters' texts stay as they are; what they let through ignores the case of the name, in
// each kind of dialog the program opens.
class FileDialogCase : public ::testing::TestWithParam<DialogKind> {};

TEST_P(FileDialogCase, FiltersMatchExtensionsWithoutCase)
{
    Sandbox box;
    for (const char* name : {"IMG_1234.JPG", "holiday.jpg", "Scan.Bmp", "notes.txt"})
        box.writeFile(std::string("pics/") + name, "x");
    DialogRequest request;
    request.kind = GetParam();
    request.filter = QStringLiteral("All files (*.bmp;*.jpg)|*.bmp;*.jpg|JPEG Image File (*.jpg)|*.jpg");
    request.initialDir = QString::fromStdString(box.path("pics"));
    QFileDialog dialog;
    setUpFileDialog(dialog, request);
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{QStringLiteral("All files (*.bmp *.jpg)"), QStringLiteral("JPEG Image File (*.jpg)")}));

    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex folder = model->index(request.initialDir);
    // Lists the names a user could pick. The model may keep rows that fail the filter and merely
    // disable them, so rows without the enabled flag are skipped.
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex index = model->index(row, 0, folder);
            if (model->flags(index) & Qt::ItemIsEnabled)
                names << index.data().toString();
        }
        // Rows can arrive in any order, so they are sorted. QString compares by character code,
        // with capitals first, which is why Scan.Bmp precedes holiday.jpg in the expected list.
        names.sort();
        return names;
    };
    const QStringList all{QStringLiteral("IMG_1234.JPG"), QStringLiteral("Scan.Bmp"), QStringLiteral("holiday.jpg")};
    // QFileSystemModel reads folders on a background thread, so the list has to be polled until it
    // is complete.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == all; }, 20000)) << shown().join(u' ').toStdString();
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    const QStringList jpegs{QStringLiteral("IMG_1234.JPG"), QStringLiteral("holiday.jpg")};
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == jpegs; }, 20000)) << shown().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileDialogCase,
                         ::testing::Values(DialogKind::Open, DialogKind::Save, DialogKind::OpenPicture),
                         [](const ::testing::TestParamInfo<DialogKind>& info) {
                             // The returned text becomes part of the test's name, and googletest
                             // accepts only letters, digits and underscores there.
                             switch (info.param) {
                             case DialogKind::Open:
                                 return std::string("Open");
                             case DialogKind::Save:
                                 return std::string("Save");
                             default:
                                 return std::string("Picture");
                             }
                         });

// The preview pane opens only regular files: a pipe named like a picture would hold the window
// until someone wrote to it. A picture is read once while it stays highlighted.
TEST(PictureDialog, PreviewRefusesAPipeAtOnceAndReadsAPictureOncePerSelection)
{
    namespace fs = std::filesystem;
    Sandbox box;
    const std::string folder = box.path("pics");
    fs::create_directories(folder);
    const std::string pipe = folder + "/x.jpg";
    // With no writer, an ordinary blocking open of this pipe for reading would not return.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string picture = folder + "/p.bmp";
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "BMP"));

    // Whoever opens the pipe to read is seen here (opening it to write succeeds only then), and
    // let go at once.
    std::atomic<bool> stop{false};
    std::atomic<bool> readerSeen{false};
    std::thread watcher([&] {
        while (!stop) {
            const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                readerSeen = true;
                close(fd);
            }
            usleep(2000);
        }
    });

    DialogRequest request;
    request.kind = DialogKind::OpenPicture;
    request.initialDir = QString::fromStdString(folder);
    QFileDialog dialog;
    setUpFileDialog(dialog, request);
    auto* preview = dialog.findChild<QLabel*>(QStringLiteral("PicturePreview"));
    ASSERT_NE(preview, nullptr);
    const auto shows = [&] { return !preview->pixmap().isNull(); };

    // Emitting the signal stands in for highlighting a file, so the dialog need not be shown. The
    // preview is expected to be up to date as soon as the emit returns.
    emit dialog.currentChanged(QString::fromStdString(picture));
    EXPECT_TRUE(shows());
    EXPECT_EQ(preview->toolTip(), QStringLiteral("( 40 x 20 ) pixels"));
    emit dialog.currentChanged(QString::fromStdString(pipe));
    // The watcher is stopped and joined before its flag is checked, so no late sighting can be
    // missed.
    stop = true;
    watcher.join();
    EXPECT_FALSE(readerSeen) << "the pipe was opened";
    EXPECT_FALSE(shows());
    EXPECT_TRUE(preview->toolTip().isEmpty());

    // The same file highlighted again, unchanged as far as its size and time tell, is not read
    // again; another highlight reads it afresh.
    emit dialog.currentChanged(QString::fromStdString(picture));
    ASSERT_TRUE(shows());
    const auto stamp = fs::last_write_time(picture);
    const auto size = fs::file_size(picture);
    {
        // Overwrites the picture in place with junk of equal length. Once the time is restored as
        // well, size and time match the earlier state, so a second read would betray itself by
        // failing to decode.
        std::FILE* out = std::fopen(picture.c_str(), "r+b");
        ASSERT_NE(out, nullptr);
        const std::string junk(size, 'j');
        std::fwrite(junk.data(), 1, junk.size(), out);
        std::fclose(out);
    }
    fs::last_write_time(picture, stamp);
    emit dialog.currentChanged(QString::fromStdString(picture));
    EXPECT_TRUE(shows()) << "read again";
    // Highlighting nothing makes the pane forget the picture, so the next highlight has to read
    // the file and finds the junk.
    emit dialog.currentChanged(QString());
    emit dialog.currentChanged(QString::fromStdString(picture));
    EXPECT_FALSE(shows()) << "not read afresh";
}

// A phone photo tagged "turn a quarter" shows upright in the dialog's pane, with its upright size.
TEST(PictureDialog, PreviewShowsAPhotoUpright)
{
    DialogRequest request;
    request.kind = DialogKind::OpenPicture;
    QFileDialog dialog;
    setUpFileDialog(dialog, request);
    auto* preview = dialog.findChild<QLabel*>(QStringLiteral("PicturePreview"));
    ASSERT_NE(preview, nullptr);
    emit dialog.currentChanged(QString::fromUtf8(VELMORA_TEST_DATA "/preview/portrait6.jpg"));
    ASSERT_FALSE(preview->pixmap().isNull());
    // A quarter turn swaps the sides, so a preview that ignored the tag would report 200 x 100
    // here.
    EXPECT_EQ(preview->toolTip(), QStringLiteral("( 100 x 200 ) pixels"));
    // The pixmap may be scaled to fit the pane, so its shape is compared and not its exact size.
    EXPECT_GT(preview->pixmap().height(), preview->pixmap().width());
}

TEST(ErrorRecorder, CollectsTheBoxTextsWithTheFullStopRule)
{
    ErrorRecorder recorder;
    // dispatch catches what the callable throws and passes the text to the error box, where the
    // recorder collects it in order. A full stop is added to the first message, but not to the
    // second, which ends in a bracket.
    velmora::dispatch([] { throw Error("Unable to write to /x/settings.ini"); });
    velmora::dispatch([] { throw Error("List index out of bounds (-1)"); });
    EXPECT_EQ(recorder.messages,
              (std::vector<std::string>{"Unable to write to /x/settings.ini.", "List index out of bounds (-1)"}));
}
