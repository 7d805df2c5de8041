#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace velmora::widgets {

// Qt's file dialog keeps its history, last folder and view in Qt's own settings, under the name
// "QtProject" that every Qt program shares (HKCU\Software\QtProject on Windows,
// ~/.config/QtProject.conf on Linux): a name no user links to Velmora, left behind when Velmora
// is removed. Held around one dialog, from before the dialog is made until after it is gone,
// this keeps that memory under the program's own organisation and application name instead, and
// gives back what another program kept under Qt's name.
class FileDialogHistory {
public:
    FileDialogHistory();
    ~FileDialogHistory();
    FileDialogHistory(const FileDialogHistory&) = delete;
    FileDialogHistory& operator=(const FileDialogHistory&) = delete;

    using Values = QList<std::pair<QString, QVariant>>;

private:
    Values m_others;
};

} // namespace velmora::widgets
