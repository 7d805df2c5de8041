#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <deque>
#include <string>
#include <vector>

class QFileDialog;
class QMenu;
class QWidget;

namespace velmora::widgets {

// ---- File dialogs ------------------------------------------------------------------------------

enum class DialogKind { OpenPicture, Open, Save };

struct DialogOptions {
    bool hideReadOnly = false;
    bool allowMultiSelect = false;
    bool enableSizing = false;
    bool fileMustExist = false;
    bool overwritePrompt = false;
};

// Everything a dialog is opened with.
struct DialogRequest {
    DialogKind kind = DialogKind::Open;
    QString title;       // empty: the system's default title
    QString filter;      // "Description|pattern;pattern|Description|pattern"
    int filterIndex = 1; // 1-based choice in the filter
    QString fileName;    // the file chosen last time, offered again
    QString initialDir;  // the folder of the last choice
    DialogOptions options;
};

struct DialogAnswer {
    enum class Status { Ok, Cancel, Failed };
    Status status = Status::Cancel;
    QStringList files; // full paths, in the order chosen
    int filterIndex = 1;
};

// Runs a file dialog. The program uses Qt's dialogs; tests install a scripted runner.
class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    virtual DialogAnswer run(const DialogRequest& request, QWidget* parent) = 0;
};

// Installs a runner (not owned; nullptr restores Qt's) and returns the previous one.
DialogRunner* setDialogRunner(DialogRunner* runner);
DialogRunner& dialogRunner();

// Qt's non-native dialogs; the picture kind shows a preview of the file under the cursor.
class QtDialogRunner : public DialogRunner {
public:
    DialogAnswer run(const DialogRequest& request, QWidget* parent) override;
};

// Answers from a queue, recording what each dialog was opened with. An empty queue answers
// Cancel. Installs itself for its lifetime.
class ScriptedDialogRunner : public DialogRunner {
public:
    ScriptedDialogRunner();
    ~ScriptedDialogRunner() override;
    ScriptedDialogRunner(const ScriptedDialogRunner&) = delete;
    ScriptedDialogRunner& operator=(const ScriptedDialogRunner&) = delete;

    void choose(const QStringList& files, int filterIndex = 0);
    void cancel();
    void fail();

    DialogAnswer run(const DialogRequest& request, QWidget* parent) override;

    std::vector<DialogRequest> requests;
    std::deque<DialogAnswer> answers;

private:
    DialogRunner* m_previous;
};

// A file dialog component: keeps its title, filter and options, remembers the last file name,
// folder and filter choice and offers them again.
class FileDialog : public QObject {
    Q_OBJECT
public:
    FileDialog(DialogKind kind, QObject* parent = nullptr);

    DialogKind kind() const { return m_kind; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    int filterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }
    DialogOptions options() const { return m_options; }
    void setOptions(const DialogOptions& options) { m_options = options; }

    // The chosen files with the system's separators.
    QString fileName() const { return m_fileName; }
    QStringList files() const { return m_files; }

    // True when the user chose; Cancel and a failing dialog give false.
    bool execute(QWidget* parent = nullptr);

private:
    DialogKind m_kind;
    QString m_title;
    QString m_filter;
    int m_filterIndex = 1;
    DialogOptions m_options;
    QString m_fileName;
    QString m_initialDir;
    QStringList m_files;
};

// Converts "Description|pattern;pattern|..." into Qt's name filters ("Description (*.a *.b)").
QStringList qtNameFilters(const QString& filter);

// Gives a Qt file dialog everything a request asks for (kind, options, filters, folder, file
// name, the picture preview); QtDialogRunner then runs it.
void setUpFileDialog(QFileDialog& dialog, const DialogRequest& request);

// ---- Popup menus ---------------------------------------------------------------------------------

// Shows a popup menu at a screen point and runs it to its end (the chosen item's action fires).
class PopupRunner {
public:
    virtual ~PopupRunner() = default;
    virtual void popup(QMenu& menu, const QPoint& globalPos) = 0;
};

PopupRunner* setPopupRunner(PopupRunner* runner);
PopupRunner& popupRunner();

class QtPopupRunner : public PopupRunner {
public:
    void popup(QMenu& menu, const QPoint& globalPos) override;
};

// Records each popup and triggers the queued item (by its text), or dismisses the menu when the
// queue holds an empty text or is empty. Installs itself for its lifetime.
class ScriptedPopupRunner : public PopupRunner {
public:
    ScriptedPopupRunner();
    ~ScriptedPopupRunner() override;
    ScriptedPopupRunner(const ScriptedPopupRunner&) = delete;
    ScriptedPopupRunner& operator=(const ScriptedPopupRunner&) = delete;

    void popup(QMenu& menu, const QPoint& globalPos) override;

    struct Shown {
        QMenu* menu;
        QPoint position;
    };
    std::vector<Shown> shown;
    std::deque<QString> choices;

private:
    PopupRunner* m_previous;
};

// Pops `menu` up with its top-left corner at a screen point through the installed runner.
void popupMenu(QMenu& menu, const QPoint& globalPos);

} // namespace velmora::widgets
