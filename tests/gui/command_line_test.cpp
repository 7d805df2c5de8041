// The command line's parser and the verbs the running program carries out for it, its launcher
// and the session bus; files dropped on the list and the list's keys.
#include "app/CommandLine.h"
#include "app/Unit1_Wallpaper.h"
#include "app/WindowVerbs.h"
#include "options/Settings.h"
#include "app/Unit2_Options.h"
#include "support/BothWindows.h"
#include "support/Require.h"
#include "support/Sandbox.h"
#include "widgets/ErrorBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

using velmora::app::Invocation;
using velmora::test::desktopValue;
using velmora::test::Sandbox;

// ---- The parser -------------------------------------------------------------------------------

namespace {

// One row of the parser's table: the arguments go in, the other fields are what must come out. The
// last two fields have defaults, so a row that involves neither the toolkit nor "/?" stops at err.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    // 0 expects some text on standard output and nothing on standard error; 2 expects the reverse,
    // with the error text matched exactly.
    int exitCode;                          // -1: the program runs
    const char* verb;                      // the verb it runs, "" for none
    // Rows leave out the second line, the pointer to --help; the loop appends hint() before it
    // compares.
    const char* err;                       // the whole standard error, for a usage error
    std::vector<std::string> toolkit = {}; // what the toolkit is handed
    // Passed on as the parser's setting. The same argument "/?" is help with it and an unexpected
    // operand without it.
    bool slashHelp = false;
};

std::string hint()
{
    return "Try 'velmora --help' for more information.\n";
}

} // namespace

// Arguments are judged from left to right and the first one that settles the matter wins:
// "--frobnicate --help" is an error, while "--version --frobnicate" prints the version and never
// gets to the bad option.
TEST(CommandLine, ParsesAsGnuProgramsDo)
{
    // In the long toolkit row, "--style=fusion" comes back as "-style" and "fusion", and
    // "--display" with a single dash. The last "--next" is the value of "-name", so it goes to the
    // toolkit and is not read as a verb.
    const ParseCase cases[] = {
        {"nothing", {}, -1, "", ""},
        {"a verb", {"--next"}, -1, "next", ""},
        {"the same verb twice", {"--status", "--status"}, -1, "status", ""},
        {"unknown option", {"--frobnicate"}, 2, "", "velmora: unknown option '--frobnicate'\n"},
        {"short option", {"-n"}, 2, "", "velmora: unknown option '-n'\n"},
        {"a verb's prefix", {"--ne"}, 2, "", "velmora: unknown option '--ne'\n"},
        {"an operand", {"picture.jpg"}, 2, "", "velmora: unexpected argument 'picture.jpg'\n"},
        {"a lone dash", {"-"}, 2, "", "velmora: unexpected argument '-'\n"},
        {"a value", {"--next=2"}, 2, "", "velmora: option '--next' doesn't allow an argument\n"},
        {"two verbs",
         {"--start", "--stop"},
         2,
         "",
         "velmora: options '--start' and '--stop' cannot be given together\n"},
        {"an error before --help", {"--frobnicate", "--help"}, 2, "", "velmora: unknown option '--frobnicate'\n"},
        {"--help after a verb", {"--next", "--help"}, 0, "", ""},
        {"--version", {"--version", "--frobnicate"}, 0, "", ""},
        {"the bus's start", {"--service"}, -1, "", ""},
        {"-h", {"-h"}, 0, "", ""},
        {"-V", {"-V", "--next"}, 0, "", ""},
        {"/? where it is not the system's", {"/?"}, 2, "", "velmora: unexpected argument '/?'\n"},
        {"/? on Windows", {"/?"}, 0, "", "", {}, true},
        {"the toolkit's options with their values",
         {"-platform", "offscreen", "--next", "--style=fusion", "-reverse", "--display", ":7", "-name", "--next"},
         -1,
         "next",
         "",
         {"-platform", "offscreen", "-style", "fusion", "-reverse", "-display", ":7", "-name", "--next"}},
        {"the toolkit's option without its value",
         {"--next", "-style"},
         2,
         "",
         "velmora: option '-style' requires an argument\n"},
        {"a toolkit flag with a value", {"-reverse=1"}, 2, "", "velmora: unknown option '-reverse=1'\n"},
        {"the bus's start with a verb",
         {"--service", "--next"},
         2,
         "",
         "velmora: options '--service' and '--next' cannot be given together\n"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Invocation got = velmora::app::parseCommandLine(c.args, {c.slashHelp});
        if (c.exitCode < 0) {
            // A fatal check, because the fields read after it only mean something for this kind.
            // It leaves the whole test, so the rows after a failing one are not tried.
            ASSERT_EQ(got.kind, Invocation::Kind::Run);
            // A run without a verb leaves verb unset, which is compared as the empty string the
            // rows use.
            EXPECT_EQ(got.verb ? std::string(got.verb->name) : std::string(), c.verb);
            // Only the row whose sole argument is "--service" may set this flag. The row that adds
            // a verb to it ends as a usage error and does not get here.
            EXPECT_EQ(got.busService, c.args == std::vector<std::string>{"--service"});
            EXPECT_EQ(got.toolkitArgs, c.toolkit);
            continue;
        }
        ASSERT_EQ(got.kind, Invocation::Kind::Exit);
        EXPECT_EQ(got.exitCode, c.exitCode);
        if (c.exitCode == 2) {
            // The whole text is compared, so a second complaint or a missing hint fails the row.
            EXPECT_EQ(got.err, c.err + hint());
            EXPECT_EQ(got.out, "");
        } else {
            EXPECT_EQ(got.err, "");
            EXPECT_FALSE(got.out.empty());
        }
    }
}

TEST(CommandLine, HelpNamesEveryVerbAndVersionIsOneLine)
{
    const Invocation help = velmora::app::parseCommandLine({"--help"});
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix: 0 if the help begins with the usage line, npos otherwise.
    EXPECT_EQ(help.out.rfind("Usage: velmora [OPTION]\n", 0), 0u) << help.out;
    // Each name is looked for with a line break and two spaces before it and a space after it. A
    // mention in the middle of a sentence therefore doesn't count, nor does a longer option that
    // begins the same way.
    for (const char* option :
         {"--show", "--change", "--next", "--start", "--stop", "--quit", "--status", "-h, --help", "-V, --version"})
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    EXPECT_EQ(help.out.find("--service"), std::string::npos) << "the bus's own option is not for people";
    EXPECT_NE(
        help.out.find("\nQt's own options (-platform NAME, -style NAME, -reverse, -display HOST, ...) go to Qt.\n"),
        std::string::npos);
    const Invocation version = velmora::app::parseCommandLine({"--version"});
    // regex_match must cover the entire text, so anything after the first line break fails as well
    // as a malformed number.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("velmora [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

TEST(CommandLine, LauncherActionsComeFromTheTable)
{
    // The whole text is compared, so the order of the actions and the blank line before each group
    // count too. Only four verbs become launcher actions; show, change and status must stay out.
    EXPECT_EQ(velmora::app::desktopActions("velmora"),
              "Actions=next;start;stop;quit;\n"
              "\n[Desktop Action next]\nName=Next Picture\nExec=velmora --next\n"
              "\n[Desktop Action start]\nName=Start Auto Change\n"
              "Exec=velmora --start\n"
              "\n[Desktop Action stop]\nName=Stop Auto Change\n"
              "Exec=velmora --stop\n"
              "\n[Desktop Action quit]\nName=Quit\nExec=velmora --quit\n");
}

// ---- The verbs in the running program ---------------------------------------------------------

namespace {

// The verbs as the running program carries them out, on both windows.
class VerbsTest : public velmora::test::BothWindowsTest {
protected:
    // The base class has already made the form when this body runs, so it can be handed over here.
    VerbsTest() { verbs = std::make_unique<WindowVerbs>(*form); }
    // Lets the verbs go while the base class's form still exists, since they were built on it.
    ~VerbsTest() override { verbs.reset(); }

    // What the verb's caller is told, and how many error boxes had been shown by then.
    struct Told {
        bool done = false;
        std::string text;
        // Taken inside the callback, so it tells whether the answer came before or after the error
        // box. A count made once runVerb has returned could not show that order.
        std::size_t boxesBefore = 0;
        // Counted because a verb must answer its caller exactly once, on failure as well as on
        // success.
        int answers = 0;
    };
    // Runs a verb by its name and returns what its caller would be told.
    Told run(const char* name)
    {
        const velmora::app::Verb* verb = velmora::app::findVerb(name);
        EXPECT_TRUE(verb) << name;
        Told told;
        velmora::app::VerbCall call;
        // The callback writes to a local by reference, so the answer has to arrive before runVerb
        // returns; the count checked below shows that it did.
        velmora::app::runVerb(*verbs, *verb, call, [&](bool done, const std::string& text) {
            told.done = done;
            told.text = text;
            told.boxesBefore = errors.messages.size();
            ++told.answers;
        });
        EXPECT_EQ(told.answers, 1) << name;
        return told;
    }

    std::unique_ptr<WindowVerbs> verbs;
};

} // namespace

TEST_F(VerbsTest, NextTakesOneStepAndLeavesTheCountdownAlone)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp", "c.bmp"});
    // Not running: a step all the same, and the timer stays off.
    EXPECT_TRUE(run("next").done);
    // Nothing has been selected, yet the step lands on the second picture: it moves the list
    // position from 0 to 1 and applies what is there.
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[1]);
    EXPECT_EQ(currentIndex(), 1);
    EXPECT_FALSE(timer().isCounting());

    // One minute, so the timer cannot come due during the test and change the picture by itself.
    options->SpinEditTimeInterval->setText(QStringLiteral("1"));
    form->ListBox1->setItemIndex(0);
    EXPECT_TRUE(run("start").done);
    ASSERT_TRUE(running());
    // The start applies the selected picture, entry 0, and leaves the list position at 1. That is
    // why the next step below goes to pictures[2] and not to pictures[1].
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[0]);
    // Lets the countdown fall measurably below the full minute. Without the wait, a countdown
    // begun afresh could show the same remaining time and go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int before = timer().remainingTime();
    ASSERT_GT(before, 0);
    ASSERT_LT(before, int(kMinute));
    EXPECT_TRUE(run("next").done);
    EXPECT_EQ(desktopValue("Wallpaper"), pictures[2]);
    EXPECT_EQ(currentIndex(), 2);
    // Time only runs down, so a value above the earlier one would mean that the step had restarted
    // the timer.
    EXPECT_LE(timer().remainingTime(), before) << "the countdown started again";
    EXPECT_TRUE(timer().isCounting());

    // In random order the list position stays where it was.
    options->CheckBoxRandom->setChecked(true);
    EXPECT_TRUE(run("next").done);
    EXPECT_EQ(currentIndex(), 2);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(VerbsTest, StartAndStopDoNothingInTheStateTheyAsk)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp"});
    options->SpinEditTimeInterval->setText(QStringLiteral("3"));
    // Start and stop share one button that toggles, so a stop that simply pressed it while stopped
    // would start the change.
    EXPECT_TRUE(run("stop").done);
    EXPECT_FALSE(running());
    EXPECT_FALSE(timer().enabled()) << "a stop while stopped pressed the button";

    // Nothing selected: the start fails as the button's does, the caller hears the error first.
    Told failed = run("start");
    EXPECT_FALSE(failed.done);
    EXPECT_EQ(failed.text, "List index out of bounds (-1)");
    // The caller is answered with no box shown yet; the next check finds the one box that
    // followed.
    EXPECT_EQ(failed.boxesBefore, 0u) << "the caller waited for the error box";
    EXPECT_EQ(errors.messages, std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_FALSE(running());
    // A failed start must leave the controls as they were when stopped: the button offers the
    // start again and the random order can still be chosen.
    EXPECT_EQ(form->CHButton3->text(), QStringLiteral("Start Auto Change"));
    EXPECT_TRUE(options->CheckBoxRandom->isEnabled());

    // After the failed start, a start runs the whole start again.
    form->ListBox1->setItemIndex(1);
    EXPECT_TRUE(run("start").done);
    EXPECT_TRUE(running());
    EXPECT_EQ(form->CHButton3->text(), QStringLiteral("Stop Auto Change"));
    // Plants a value in the wallpaper setting that no picture path equals. If the second start
    // applied the picture again, the marker would be overwritten.
    velmora::platform::RegKey key = nullptr;
    ASSERT_EQ(velmora::platform::regOpenKey("Control Panel\\Desktop", velmora::platform::kKeyAllAccess, key), 0u);
    ASSERT_EQ(velmora::platform::regSetString(key, "Wallpaper", "marker"), 0u);
    velmora::platform::regCloseKey(key);
    EXPECT_TRUE(run("start").done);
    EXPECT_TRUE(running()) << "a start while running pressed the button";
    EXPECT_EQ(desktopValue("Wallpaper"), "marker") << "a start while running applied again";

    EXPECT_TRUE(run("stop").done);
    EXPECT_FALSE(running());
    EXPECT_EQ(form->CHButton3->text(), QStringLiteral("Start Auto Change"));
    EXPECT_TRUE(options->CheckBoxRandom->isEnabled());
    // Still the one box from the failed start; none of the later verbs added another.
    EXPECT_EQ(errors.messages.size(), 1u);
}

TEST_F(VerbsTest, StatusPrintsKeyValueLines)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp"});
    options->SpinEditTimeInterval->setText(QStringLiteral("3"));
    options->ComboBoxDisplayStyle->setCurrentIndex(2);
    Told stopped = run("status");
    EXPECT_TRUE(stopped.done);
    // While stopped there is no next-change-seconds line at all, and values that are not set leave
    // their key with nothing after it.
    EXPECT_EQ(stopped.text, "wallpaper: \nauto-change: off\ninterval-minutes: 3\norder: list\nstyle: stretch\n"
                            "pictures: 2\nselected: \n");

    form->ListBox1->setItemIndex(1);
    ASSERT_TRUE(run("start").done);
    // Set after the start, so the status has to read the control as it is now and not as it was
    // when the change began.
    options->CheckBoxRandom->setChecked(true);
    Told started = run("status");
    const std::string expected = "wallpaper: " + pictures[1] +
                                 "\nauto-change: on\ninterval-minutes: 3\norder: random\nstyle: stretch\n"
                                 "pictures: 2\nselected: " +
                                 pictures[1] + "\nnext-change-seconds: ";
    // Fatal because the next line cuts the text at this length, which throws if the answer is
    // shorter.
    ASSERT_EQ(started.text.substr(0, expected.size()), expected);
    // The number is read up to the first character that is not a digit, so the line break after it
    // does no harm.
    const int seconds = std::stoi(started.text.substr(expected.size()));
    // Three minutes are 180 seconds; one less is allowed for the time that passes between the
    // start and the status.
    EXPECT_GE(seconds, 179);
    EXPECT_LE(seconds, 180);
}

// A value from outside cannot make a line of its own: control characters come escaped, and the
// style is the setting's name whatever the control shows.
TEST_F(VerbsTest, StatusValuesCannotForgeALine)
{
    // The file name holds a line break followed by text that looks like a status line of its own,
    // then a tab and a delete character.
    const auto pictures = addPictures({"a\nauto-change: on\nx\t\x7f.bmp"});
    form->ListBox1->setItemIndex(0);
    options->ComboBoxDisplayStyle->setCurrentIndex(1);
    options->ComboBoxDisplayStyle->setItemText(1, QStringLiteral("Kachel"));
    const Told told = run("status");
    ASSERT_TRUE(told.done);
    // Keeps the folder part of the path and puts the escaped name in place of the raw one: the
    // line break becomes \x0a, the tab \x09 and the delete character \x7f.
    const std::string name =
        pictures[0].substr(0, pictures[0].size() - std::string("a\nauto-change: on\nx\t\x7f.bmp").size()) +
        "a\\x0aauto-change: on\\x0ax\\x09\\x7f.bmp";
    EXPECT_NE(told.text.find("\nselected: " + name + "\n"), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("\nstyle: tile\n"), std::string::npos) << told.text;
    // Counts only the places where the key begins a line. The copy in the file name is preceded by
    // the last letter of "\x0a", not by a line break, so it is found but not counted.
    std::size_t lines = 0;
    for (std::size_t at = told.text.find("auto-change: "); at != std::string::npos;
         at = told.text.find("auto-change: ", at + 1))
        lines += at == 0 || told.text[at - 1] == '\n';
    EXPECT_EQ(lines, 1u) << told.text;
}

TEST_F(VerbsTest, ChangeAndQuitAreTheTrayMenusCommands)
{
    addPictures({"a.bmp"});
    Told failed = run("change");
    EXPECT_FALSE(failed.done);
    EXPECT_EQ(failed.text, "List index out of bounds (-1)");

    // A second real picture, made from the bytes of the first under another name, so that the
    // applied path shows which entry was used.
    const std::string picture = box.writeFile("pictures/b.bmp", Sandbox::readFile(form->ListBox1->list().at(0)));
    form->ListBox1->items().append(picture);
    form->ListBox1->setItemIndex(1);
    // Chooses tiling, so the "0" expected below shows that the command does not follow this
    // control.
    options->ComboBoxDisplayStyle->setCurrentIndex(1);
    EXPECT_TRUE(run("change").done);
    EXPECT_EQ(desktopValue("Wallpaper"), picture);
    EXPECT_EQ(desktopValue("TileWallpaper"), "0") << "the tray's change always centres";

    // The window has to be visible first, or its being hidden after the quit would prove nothing.
    form->show();
    options->SpinEditTimeInterval->setText(QStringLiteral("9"));
    EXPECT_TRUE(run("quit").done);
    EXPECT_FALSE(form->isVisible());
    // Quitting also saves the options: the interval typed just before is in the settings file.
    EXPECT_NE(Sandbox::readFile(box.path("settings.ini")).find("Delay=9\r\n"), std::string::npos);
}

// ---- Dropped files and the list's keys --------------------------------------------------------

namespace {

// Qt's drag events through the list, as a file manager's drag delivers them.
bool drop(QWidget* target, const QStringList& paths)
{
    // The events carry only a pointer to this data, so it has to live until the last of them has
    // been handled.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.push_back(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    // A widget that refuses the enter event gets neither the move nor the drop, as in a real drag.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &move);
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &dropped);
    // Moving and linking are offered too, but the list must answer with a copy; a source that is
    // told "move" may remove its files.
    const bool accepted = dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
    // Lets work that the drop has queued run before the caller looks at the list and the messages.
    QCoreApplication::processEvents();
    return accepted;
}

std::vector<std::string> entries(const TForm1& form)
{
    std::vector<std::string> out;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        out.push_back(form.ListBox1->list().at(i));
    return out;
}

} // namespace

TEST_F(VerbsTest, DroppedPicturesFoldersAndListsGoIntoTheList)
{
    // The files hold a single letter and are no real pictures, so it is their names that get them
    // in. Upper-case endings and .jpeg are among those that must be taken.
    const std::string a = box.writeFile("drop/a.bmp", "x");
    const std::string b = box.writeFile("drop/B.JPG", "x");
    const std::string camera = box.writeFile("drop/photo.jpeg", "x");
    const std::string text = box.writeFile("drop/notes.txt", "x");
    const std::string png = box.writeFile("drop/c.png", "x");
    const std::string inFolder = box.writeFile("drop/folder/x.bmp", "x");
    const std::string jpegInFolder = box.writeFile("drop/folder/y.jpg", "x");
    // Only the folder's direct files are added: this one lies a level too deep, and the directory
    // called dir.bmp is no file despite its name.
    box.writeFile("drop/folder/deeper/z.bmp", "x");
    box.writeFile("drop/folder/skipped.txt", "x");
    std::filesystem::create_directories(box.path("drop/folder/dir.bmp"));
    const std::string list = box.writeFile("drop/pictures.LST", "2\r\n/l/one.bmp\r\n/l/two.jpg\r\n");
    QWidget* viewport = form->ListBox1->viewport();
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };

    addPictures({"first.bmp"});
    form->ListBox1->setItemIndex(0);
    // What the list cannot show is named in one message after the others went in; the folder's
    // own skipped files are not.
    EXPECT_TRUE(drop(viewport, {q(a), q(text), q(b), q(png), q(camera), q(box.path("drop/folder/"))}));
    const std::vector<std::string> got = entries(*form);
    ASSERT_EQ(got.size(), 6u);
    // The first entry was there before the drop. The others follow in the order they were dropped,
    // with the folder's two pictures at the place of the folder.
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()),
              (std::vector<std::string>{a, b, camera, inFolder, jpegInFolder}));
    EXPECT_EQ(form->ListBox1->itemIndex(), 0) << "appending keeps the selection";
    EXPECT_EQ(form->LabelSumOfFiles->text(), QStringLiteral("Total : 6 file(s)"));
    EXPECT_EQ(errors.messages, std::vector<std::string>{
                                   "Velmora shows Windows bitmaps and JPEG pictures; not added: notes.txt, c.png."});

    // Nothing the list takes: the drop is still taken, and says so.
    EXPECT_TRUE(drop(viewport, {q(text), q(png)}));
    EXPECT_EQ(entries(*form).size(), 6u);
    ASSERT_EQ(errors.messages.size(), 2u);
    EXPECT_EQ(errors.messages[1], "Velmora shows Windows bitmaps and JPEG pictures; not added: notes.txt, c.png.");

    // A drop of many: the first ten named, the rest counted.
    QStringList many;
    // Twelve files against a limit of ten: 0 to 9 are named, 10 and 11 become "and 2 more".
    for (int i = 0; i < 12; ++i)
        many << q(box.writeFile("drop/many/" + std::to_string(i) + ".webp", "x"));
    EXPECT_TRUE(drop(viewport, many));
    ASSERT_EQ(errors.messages.size(), 3u);
    EXPECT_EQ(errors.messages[2], "Velmora shows Windows bitmaps and JPEG pictures; not added: 0.webp, 1.webp, 2.webp, "
                                  "3.webp, 4.webp, 5.webp, 6.webp, 7.webp, 8.webp, 9.webp and 2 more.");
    errors.messages.clear();

    // A list file replaces the list as "Load A List" does; a picture after it goes to its end.
    EXPECT_TRUE(drop(viewport, {q(list), q(a)}));
    // All six earlier entries are gone. The list file's first line gives the count, 2, and the two
    // paths after it come in without such files having to exist.
    EXPECT_EQ(entries(*form), (std::vector<std::string>{"/l/one.bmp", "/l/two.jpg", a}));
    EXPECT_EQ(form->ListBox1->itemIndex(), -1);
    EXPECT_EQ(form->LabelSumOfFiles->text(), QStringLiteral("Total : 3 file(s)"));

    // A list file that cannot be read: the load's own error, naming the file.
    const std::string unreadable = box.writeFile("drop/broken.lst", "not a count\r\n");
    EXPECT_TRUE(drop(viewport, {q(unreadable)}));
    EXPECT_EQ(errors.messages,
              std::vector<std::string>{"Cannot load the list " + unreadable + ": Invalid numeric input."});
}

TEST_F(VerbsTest, DeleteKeyDeletesTheSelectedPicture)
{
    const auto pictures = addPictures({"a.bmp", "b.bmp", "c.bmp"});
    form->ListBox1->setItemIndex(1);
    // Shown beforehand so that hiding it can be noticed. isHidden reads the label's own state and
    // does not depend on the window being on screen.
    form->Label5->show();
    QTest::keyClick(form->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(entries(*form), (std::vector<std::string>{pictures[0], pictures[2]}));
    // The selection does not move to a neighbour, so a second press of the key would have nothing
    // selected.
    EXPECT_EQ(form->ListBox1->itemIndex(), -1);
    EXPECT_TRUE(form->Label5->isHidden());
    EXPECT_EQ(form->LabelSumOfFiles->text(), QStringLiteral("Total : 2 file(s)"));
    // Shift+Delete is not the key.
    form->ListBox1->setItemIndex(0);
    QTest::keyClick(form->ListBox1, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(entries(*form).size(), 2u);
}
