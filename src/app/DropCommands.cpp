// Files dropped on the picture list from a file manager.
#include "app/Unit1_Wallpaper.h"

#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// At most this many refused names are spelt out; a drop of a whole photo collection would
// otherwise make a box taller than the screen.
constexpr qsizetype kNamedRefusals = 10;

bool isListFile(const QFileInfo& file)
{
    return file.suffix().compare(QLatin1String("lst"), Qt::CaseInsensitive) == 0;
}

// The pictures the preview and the desktop both read: bitmaps and JPEGs under each of the names
// cameras and editors give them.
bool isPicture(const QFileInfo& file)
{
    const QString suffix = file.suffix().toLower();
    return suffix == QLatin1String("bmp") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ||
           suffix == QLatin1String("jpe");
}

std::string localPath(QString path)
{
    // A folder's URL may end in a separator; the scan adds its own.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFile::encodeName(path).toStdString();
}

std::string refusedMessage(const QStringList& names)
{
    QString list = names.mid(0, kNamedRefusals).join(QStringLiteral(", "));
    if (names.size() > kNamedRefusals)
        list += QStringLiteral(" and %1 more").arg(names.size() - kNamedRefusals);
    return "Velmora shows Windows bitmaps and JPEG pictures; not added: " + QFile::encodeName(list).toStdString();
}

} // namespace

bool TForm1::AcceptsDroppedFile(const QString& FileName) const
{
    // Every local file is taken in, so that what the list cannot show is named after the drop
    // rather than refused without a word.
    return QFileInfo::exists(FileName);
}

void TForm1::ListBox1DropFiles(QObject*, const QStringList& Files)
{
    QStringList refused;
    {
        // A drop of thousands of files tells the view once, as a folder's scan does.
        velmora::widgets::ListBox::Batch batch(*ListBox1);
        for (const QString& name : Files) {
            const QFileInfo file(name);
            if (file.isDir()) {
                AppendFolderPictures(localPath(name));
            } else if (isListFile(file)) {
                try {
                    LoadListFile(localPath(name));
                } catch (const velmora::Error& e) {
                    throw velmora::Error("Cannot load the list " + localPath(name) + ": " + e.what());
                }
            } else if (isPicture(file)) {
                ListBox1->items().append(localPath(name));
            } else {
                refused << file.fileName();
            }
        }
    }
    UpdateCountCaption();
    if (!refused.isEmpty())
        throw velmora::Error(refusedMessage(refused));
}
