// Files dropped on the picture list from a file manager.
#include "app/Unit1_Wallpaper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The patterns of a filter's first choice: "All files (*.bmp;*.jpg)|*.bmp;*.jpg|..." gives
// "*.bmp" and "*.jpg".
QStringList firstChoicePatterns(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    return parts.size() >= 2 ? parts[1].split(QLatin1Char(';'), Qt::SkipEmptyParts) : QStringList();
}

bool isListFile(const QFileInfo& file)
{
    return file.suffix().compare(QLatin1String("lst"), Qt::CaseInsensitive) == 0;
}

std::string localPath(QString path)
{
    // A folder's URL may end in a separator; the scan adds its own.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFile::encodeName(path).toStdString();
}

} // namespace

bool TForm1::AcceptsDroppedFile(const QString& FileName) const
{
    const QFileInfo file(FileName);
    if (file.isDir())
        return true;
    return isListFile(file) || QDir::match(firstChoicePatterns(OpenPictureDialog1->filter()), file.fileName());
}

void TForm1::ListBox1DropFiles(QObject*, const QStringList& Files)
{
    const QStringList patterns = firstChoicePatterns(OpenPictureDialog1->filter());
    // A drop of thousands of files tells the view once, as a folder's scan does.
    velmora::widgets::ListBox::Batch batch(*ListBox1);
    for (const QString& name : Files) {
        const QFileInfo file(name);
        if (file.isDir()) {
            AppendFolderPictures(localPath(name));
        } else if (isListFile(file)) {
            LoadListFile(localPath(name));
        } else if (QDir::match(patterns, file.fileName())) {
            ListBox1->items().append(localPath(name));
        }
    }
    UpdateCountCaption();
}
