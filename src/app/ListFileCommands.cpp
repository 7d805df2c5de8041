// The list options menu's list-file commands: "Save Current List" and "Load A List".
#include "app/Unit1_Wallpaper.h"

#include "picturelist/ListFile.h"

#include <QFile>

void TForm1::SaveCurrentList1Click(QObject*)
{
    SaveDialog1->setTitle(QStringLiteral("Saving list of image files"));
    if (!SaveDialog1->execute(this))
        return;
    // The name is used exactly as chosen: no extension is added.
    velmora::saveListFile(ListBox1->list(), QFile::encodeName(SaveDialog1->fileName()).toStdString());
}

void TForm1::LoadAList1Click(QObject*)
{
    OpenDialog1->setTitle(QStringLiteral("Loading file with list of images"));
    if (OpenDialog1->execute(this)) {
        LoadListFile(QFile::encodeName(OpenDialog1->fileName()).toStdString());
        return;
    }
    UpdateCountCaption();
}

void TForm1::LoadListFile(const std::string& FileName)
{
    // The reader works on a copy so that the view is reset once, whether the load ends
    // normally or with an error: an error before the list is cleared leaves the copy as it
    // was, one after keeps the entries read so far, as the list itself would.
    velmora::PictureList loaded = ListBox1->list();
    struct Publish {
        TForm1* form;
        velmora::PictureList& list;
        ~Publish()
        {
            form->ListBox1->items().assignList(std::move(list));
            form->UpdateCountCaption();
        }
    } publish{this, loaded};
    velmora::loadListFile(FileName, loaded);
}
