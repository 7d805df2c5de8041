#include "widgets/Dialogs.h"
#include "widgets/FileDialogHistory.h"

#include "platform/platform.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QUrl>

#include <memory>

namespace velmora::widgets {

namespace {

DialogRunner* g_dialogRunner = nullptr;
PopupRunner* g_popupRunner = nullptr;

constexpr int kPreviewSide = 160;

// What the preview pane shows now, so a file highlighted again is not read again (a big bitmap
// on a network share takes seconds).
struct PreviewShown {
    QString path;
    qint64 size = -1;
    QDateTime modified;
};

// The picture under the cursor, scaled into the preview square. Only the header is trusted
// for the size, and huge pictures are decoded scaled down by the reader. Only a regular file is
// opened: a pipe or a device named like a picture would hold the window until someone writes.
void showPreview(QLabel* preview, PreviewShown& shown, const QString& path)
{
    const QFileInfo info(path);
    const bool regular = !path.isEmpty() && info.isFile();
    if (regular && shown.path == path && shown.size == info.size() && shown.modified == info.lastModified())
        return;
    preview->clear();
    preview->setToolTip(QString());
    shown = {};
    if (!regular)
        return;
    shown = {path, info.size(), info.lastModified()};
    QImageReader reader(path);
    // A phone photo shows upright here as it does in the window's own preview: the scaled size
    // is the stored picture's, turned afterwards, so a quarter-turned picture gets the box turned.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return;
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize box(kPreviewSide, kPreviewSide - 20);
    if (turned)
        box.transpose();
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull())
        return;
    const QSize upright = turned ? size.transposed() : size;
    preview->setPixmap(QPixmap::fromImage(image));
    preview->setToolTip(QStringLiteral("( %1 x %2 ) pixels").arg(upright.width()).arg(upright.height()));
}

bool sameFolder(const QString& a, const QString& b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// Where a dialog opens that has no folder of its own yet: the folder the user's last file dialog
// was in, kept between runs; else the user's pictures. Never the process's working folder, which
// for a program started from the desktop's menu, by the bus or at logon is "/", the program's
// own folder or the system's: a folder of those two an earlier version opened by itself does
// not count as the user's.
QString startFolder()
{
    const QUrl last(QSettings().value(QStringLiteral("FileDialog/lastVisited")).toString());
    const QString folder = last.isLocalFile() ? last.toLocalFile() : QString();
    const QString program = QFileInfo(QFile::decodeName(platform::moduleFileName().c_str())).absolutePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !QDir(folder).isRoot() && !sameFolder(folder, program))
        return folder;
    return QFile::decodeName(platform::picturesFolder().c_str());
}

} // namespace

// ---- File dialogs ------------------------------------------------------------------------------

DialogRunner* setDialogRunner(DialogRunner* runner)
{
    DialogRunner* previous = g_dialogRunner;
    g_dialogRunner = runner;
    return previous;
}

DialogRunner& dialogRunner()
{
    static QtDialogRunner qtRunner;
    return g_dialogRunner ? *g_dialogRunner : qtRunner;
}

QStringList qtNameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (description.endsWith(QLatin1Char(')')) && open >= 0)
            description = description.left(open).trimmed();
        result << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return result;
}

void setUpFileDialog(QFileDialog& dialog, const DialogRequest& request)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const bool save = request.kind == DialogKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (request.options.allowMultiSelect)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode(request.options.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.options.overwritePrompt);
    dialog.setSizeGripEnabled(request.options.enableSizing);

    // A camera names its pictures IMG_1234.JPG; matching extensions without regard to case, as
    // the Windows dialogs do, keeps such files in view under "*.jpg" on a case-sensitive system.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    const QStringList filters = qtNameFilters(request.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int i = request.filterIndex - 1;
        dialog.selectNameFilter(filters.value(i >= 0 && i < filters.size() ? i : 0));
    }
    if (!request.initialDir.isEmpty())
        dialog.setDirectory(request.initialDir);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);

    if (request.kind == DialogKind::OpenPicture) {
        auto* preview = new QLabel(&dialog);
        preview->setObjectName(QStringLiteral("PicturePreview"));
        preview->setFixedSize(kPreviewSide, kPreviewSide);
        preview->setAlignment(Qt::AlignCenter);
        preview->setFrameShape(QFrame::StyledPanel);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(preview, 1, grid->columnCount(), 2, 1, Qt::AlignTop);
        QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                         [preview, shown = std::make_shared<PreviewShown>()](const QString& path) {
                             showPreview(preview, *shown, path);
                         });
    }
}

DialogAnswer QtDialogRunner::run(const DialogRequest& request, QWidget* parent)
{
    const FileDialogHistory history; // outlives the dialog, which saves its memory as it goes
    QFileDialog dialog(parent, request.title);
    setUpFileDialog(dialog, request);
    const QStringList filters = qtNameFilters(request.filter);

    DialogAnswer answer;
    if (dialog.exec() != QDialog::Accepted)
        return answer;
    answer.files = dialog.selectedFiles();
    if (answer.files.isEmpty())
        return answer;
    answer.status = DialogAnswer::Status::Ok;
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return answer;
}

ScriptedDialogRunner::ScriptedDialogRunner() : m_previous(setDialogRunner(this))
{
}

ScriptedDialogRunner::~ScriptedDialogRunner()
{
    setDialogRunner(m_previous);
}

void ScriptedDialogRunner::choose(const QStringList& files, int filterIndex)
{
    answers.push_back({DialogAnswer::Status::Ok, files, filterIndex});
}

void ScriptedDialogRunner::cancel()
{
    answers.push_back({DialogAnswer::Status::Cancel, {}, 0});
}

void ScriptedDialogRunner::fail()
{
    answers.push_back({DialogAnswer::Status::Failed, {}, 0});
}

DialogAnswer ScriptedDialogRunner::run(const DialogRequest& request, QWidget*)
{
    requests.push_back(request);
    if (answers.empty())
        return {};
    DialogAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

FileDialog::FileDialog(DialogKind kind, QObject* parent) : QObject(parent), m_kind(kind)
{
}

bool FileDialog::execute(QWidget* parent)
{
    DialogRequest request;
    request.kind = m_kind;
    request.title = m_title;
    request.filter = m_filter;
    request.filterIndex = m_filterIndex;
    request.fileName = m_fileName;
    request.initialDir = m_initialDir.isEmpty() ? startFolder() : m_initialDir;
    request.options = m_options;
    const DialogAnswer answer = dialogRunner().run(request, parent);
    if (answer.status != DialogAnswer::Status::Ok || answer.files.isEmpty())
        return false;
    // Qt's dialogs answer with '/' on every system; the paths go on into the list, the list file,
    // the registry and the information panel, which take them apart by the system's separator.
    m_files.clear();
    for (const QString& file : answer.files)
        m_files << QDir::toNativeSeparators(file);
    m_fileName = m_files.first();
    m_initialDir = QFileInfo(m_fileName).absolutePath();
    if (answer.filterIndex > 0)
        m_filterIndex = answer.filterIndex;
    return true;
}

// ---- Popup menus ---------------------------------------------------------------------------------

PopupRunner* setPopupRunner(PopupRunner* runner)
{
    PopupRunner* previous = g_popupRunner;
    g_popupRunner = runner;
    return previous;
}

PopupRunner& popupRunner()
{
    static QtPopupRunner qtRunner;
    return g_popupRunner ? *g_popupRunner : qtRunner;
}

void QtPopupRunner::popup(QMenu& menu, const QPoint& globalPos)
{
    menu.exec(globalPos);
}

ScriptedPopupRunner::ScriptedPopupRunner() : m_previous(setPopupRunner(this))
{
}

ScriptedPopupRunner::~ScriptedPopupRunner()
{
    setPopupRunner(m_previous);
}

void ScriptedPopupRunner::popup(QMenu& menu, const QPoint& globalPos)
{
    shown.push_back({&menu, globalPos});
    if (choices.empty())
        return;
    const QString choice = choices.front();
    choices.pop_front();
    if (choice.isEmpty())
        return;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && action->text() == choice) {
            action->trigger();
            return;
        }
    }
}

void popupMenu(QMenu& menu, const QPoint& globalPos)
{
    popupRunner().popup(menu, globalPos);
}

} // namespace velmora::widgets
