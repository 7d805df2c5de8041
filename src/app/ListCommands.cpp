// The main window's picture list commands: the start-up scan, the count caption and the list
// options menu's picture commands.
#include "app/Unit1_Wallpaper.h"

#include "app/MessagePump.h"
#include "platform/platform.h"

#include <QFile>
#include <QMenu>

#include <string>
#include <vector>

namespace {

std::vector<std::string> entriesFrom(const QStringList& files)
{
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& file : files)
        entries.push_back(QFile::encodeName(file).toStdString());
    return entries;
}

} // namespace

void TForm1::UpdateCountCaption()
{
    LabelSumOfFiles->setCaption(QStringLiteral("Total : %1 file(s)").arg(ListBox1->count()));
}

void TForm1::LoadWindowsPictures()
{
    AppendFolderPictures(velmora::platform::windowsDirectory());
}

void TForm1::AppendFolderPictures(const std::string& Directory)
{
    namespace platform = velmora::platform;
    const std::string folder = Directory + platform::pathSeparator();
    // The view hears of the new rows once at the end; the store grows entry by entry.
    velmora::widgets::ListBox::Batch batch(*ListBox1);
    // The timers tick during the scan, as they do in every other wait of the program: pending
    // messages get through after every entry, and an entry after which none are costs no more
    // than finding that out.
    velmora::MessagePump messages;
    for (const char* pattern : {"*.bmp", "*.jpg"}) {
        platform::DirectoryEnumerator enumerator;
        platform::FindData found;
        // Only the folder bit is looked at, which the listing gives without a call per entry.
        if (!enumerator.findFirst(folder + pattern, found, platform::FindDetail::Kind))
            continue;
        do {
            if ((found.attributes & (platform::kAttributeDirectory | platform::kAttributeVolumeLabel)) == 0)
                ListBox1->items().append(folder + found.name);
            messages.pump();
        } while (enumerator.findNext(found));
    }
}

void TForm1::CHButton1MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    velmora::widgets::popupMenu(*PopupMenu2, CHButton1->mapToGlobal(QPoint(X, Y)));
}

void TForm1::OpenPicture1Click(QObject*)
{
    OpenPictureDialog1->setOptions({.hideReadOnly = true, .allowMultiSelect = true, .enableSizing = true});
    if (OpenPictureDialog1->execute(this))
        ListBox1->items().assign(entriesFrom(OpenPictureDialog1->files()));
    UpdateCountCaption();
}

void TForm1::AddMultiplePictures1Click(QObject*)
{
    OpenPictureDialog1->setTitle(QStringLiteral("Add image file ..."));
    if (OpenPictureDialog1->execute(this))
        ListBox1->items().appendAll(entriesFrom(OpenPictureDialog1->files()));
    UpdateCountCaption();
}

void TForm1::DeletePicture1Click(QObject*)
{
    ListBox1->items().removeAt(ListBox1->itemIndex());
    ListBox1->setItemIndex(-1);
    Image1->clearPicture();
    UpdateCountCaption();
    Label5->hide();
    Label3->hide();
}
