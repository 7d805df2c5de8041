// "Save Current List" and "Load A List" on the main window, through the dialog seam and the
// error box recorder, with real files in a sandbox.
#include "app/Unit1_Wallpaper.h"
#include "support/Sandbox.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorBox.h"

#include <QAction>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using velmora::test::Sandbox;
using velmora::widgets::ErrorRecorder;
using velmora::widgets::ScriptedDialogRunner;

namespace {

// Sets up a main window whose list already holds two pictures, with dialogs answered by script and
// error boxes recorded instead of shown.
class ListFileCommands : public ::testing::Test {
protected:
    // The files have to exist before the window is made, since it fills its list from the
    // sandbox's Windows folder while it is being built.
    void SetUp() override
    {
        box.writeFile("windows/a.bmp", "");
        box.writeFile("windows/b.jpg", "");
        form = std::make_unique<TForm1>();
    }
    // Takes the window down while the sandbox, the recorder and the scripted dialogs are still
    // there.
    void TearDown() override { form.reset(); }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < form->ListBox1->count(); ++i)
            out.push_back(form->ListBox1->list().at(i));
        return out;
    }
    // Runs a menu command the way the menu does: through its action, so errors reach the box.
    void run(QAction* action) { action->trigger(); }
    std::string caption() const { return form->LabelSumOfFiles->text().toStdString(); }

    Sandbox box;
    ErrorRecorder errors;
    ScriptedDialogRunner dialogs;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(ListFileCommands, SaveWritesTheListUnderTheNameAsTypedAndKeepsSelection)
{
    form->ListBox1->setItemIndex(1);
    // The name has no ending on purpose: the file must appear under exactly this name, without
    // ".lst" added.
    const std::string target = box.path("mylist");
    dialogs.choose({QString::fromStdString(target)});
    run(form->SaveCurrentList1);
    ASSERT_TRUE(errors.messages.empty()) << errors.messages.front();
    EXPECT_EQ(dialogs.requests.back().title.toStdString(), "Saving list of image files");
    EXPECT_EQ(dialogs.requests.back().filter.toStdString(), "Image list (*.lst)|*.lst");
    const std::string dir = box.windowsDir() + "/";
    // The format is the number of entries, then one full path per line, each line closed with CR
    // LF, the last one too.
    EXPECT_EQ(Sandbox::readFile(target), "2\r\n" + dir + "a.bmp\r\n" + dir + "b.jpg\r\n");
    EXPECT_EQ(form->ListBox1->itemIndex(), 1);

    // Cancel does nothing at all.
    dialogs.cancel();
    run(form->SaveCurrentList1);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(ListFileCommands, LoadReplacesTheListAndRefreshesTheCaption)
{
    // The text after the 3 is ignored, and lines may end in LF or CR LF. Three lines are then
    // taken, the blank one included, so "ignored" is the fourth and stays out.
    const std::string list = box.writeFile("l.lst", "3 a remark\n/p/one.jpg\r\n\r\n/p/one.jpg\nignored\n");
    form->ListBox1->setItemIndex(0);
    dialogs.choose({QString::fromStdString(list)});
    run(form->LoadAList1);
    ASSERT_TRUE(errors.messages.empty());
    EXPECT_EQ(dialogs.requests.back().title.toStdString(), "Loading file with list of images");
    // The blank line and the repeated path stay as entries of their own; nothing is filtered or
    // merged.
    EXPECT_EQ(entries(), (std::vector<std::string>{"/p/one.jpg", "", "/p/one.jpg"}));
    EXPECT_EQ(form->ListBox1->itemIndex(), -1);
    EXPECT_EQ(caption(), "Total : 3 file(s)");

    // Cancel writes the same count again and changes nothing.
    form->LabelSumOfFiles->setCaption(QStringLiteral("x"));
    dialogs.cancel();
    run(form->LoadAList1);
    EXPECT_EQ(entries().size(), 3u);
    EXPECT_EQ(caption(), "Total : 3 file(s)");
}

TEST_F(ListFileCommands, LoadErrorsReachTheBoxAndLeaveTheListAsTheyFoundIt)
{
    // The list as the window filled it; each failed load below must leave it equal to this.
    const std::vector<std::string> before = entries();
    // The byte order mark is split from the "1" in its row because a hex escape takes in all the
    // hex digits that follow it. The last row promises 2147483647 lines but holds two, so it fails
    // only after its number has been read.
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {box.path("missing.lst"), "File not found."},
        {box.path("nofolder/x.lst"), "Invalid filename."},
        {box.writeFile("letters.lst", "abc\r\n/p/x.bmp\r\n"), "Invalid numeric input."},
        {box.writeFile("bom.lst", "\xEF\xBB\xBF"
                                  "1\r\n/p/x.bmp\r\n"),
         "Invalid numeric input."},
        {box.writeFile("huge.lst", "2147483647\r\n/p/a\r\n/p/b\r\n"), "Unable to insert a line."},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the count of one below belongs to this load alone.
        errors.messages.clear();
        dialogs.choose({QString::fromStdString(c.file)});
        run(form->LoadAList1);
        ASSERT_EQ(errors.messages.size(), 1u) << c.file;
        EXPECT_EQ(errors.messages.front(), c.message);
        // Lines that could be read before the failure must not show up in the list either.
        EXPECT_EQ(entries(), before) << c.file;
    }
}

TEST_F(ListFileCommands, SaveErrorsReachTheBox)
{
    const std::string target = box.writeFile("keep.lst", "1\r\n/old/entry.bmp\r\n");
    // On Linux this device can be opened but refuses every write as if the disk were full, so the
    // error comes from writing and not from the name.
    dialogs.choose({QStringLiteral("/dev/full")});
    run(form->SaveCurrentList1);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages.front(), "I/O error 112.");

    errors.messages.clear();
    // Here the folder does not exist, so the save fails before anything can be written.
    dialogs.choose({QString::fromStdString(box.path("nofolder/new.lst"))});
    run(form->SaveCurrentList1);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages.front(), "Invalid filename.");
    EXPECT_EQ(Sandbox::readFile(target), "1\r\n/old/entry.bmp\r\n");
}
