#pragma once

#include "graphics/Bitmap.h"
#include "options/Settings.h"
#include "platform/platform.h"
#include "tray/TrayIcon.h"
#include "widgets/Dialogs.h"
#include "widgets/GradientButton.h"
#include "widgets/ImageBox.h"
#include "widgets/Label.h"
#include "widgets/ListBox.h"
#include "widgets/Panel.h"
#include "widgets/Timer.h"

#include <QTime>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QPushButton;

// What the close handler may decide about a close; the main window keeps the default, which
// ends the program.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// The main window: the picture list, the preview, the command buttons, the hidden clock, both
// popup menus, the three file dialogs and both timers. Handlers of later subsystems are
// defined in their own folders (picturelist/, wallpaper/, tray/).
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Components, in the design's order. All are owned by the window.
    QPushButton* ButtonApply;
    velmora::widgets::Panel* PanelImage_Outer;
    velmora::widgets::FileDialog* OpenPictureDialog1;
    velmora::widgets::Panel* PanelInformasi;
    velmora::widgets::Label* Label3;
    velmora::widgets::Label* Label5;
    velmora::widgets::ListBox* ListBox1;
    velmora::widgets::Timer* TimerAutoChangeWallpaper;
    velmora::widgets::Panel* PanelImage_Inner;
    velmora::widgets::ImageBox* Image1;
    velmora::widgets::Label* LabelSumOfFiles;
    QMenu* PopupMenu1;
    QAction* RestoreForm1;
    QAction* ChangeWallpaper1;
    QAction* N1;
    QAction* Exit2;
    velmora::widgets::FileDialog* SaveDialog1;
    velmora::widgets::FileDialog* OpenDialog1;
    velmora::widgets::Panel* PanelWatch;
    velmora::widgets::Label* LabelWatch;
    velmora::widgets::Timer* TimerWatch;
    velmora::widgets::GradientButton* CHButton1;
    velmora::widgets::GradientButton* CHButton2;
    velmora::widgets::Label* Label7;
    velmora::widgets::GradientButton* CHButton3;
    velmora::widgets::GradientButton* CHButton4;
    QMenu* PopupMenu2;
    QAction* OpenPicture1;
    QAction* DeletePicture1;
    QAction* N3;
    QAction* AddMultiplePictures1;
    QAction* N4;
    QAction* LoadAList1;
    QAction* SaveCurrentList1;
    velmora::widgets::GradientButton* CHButton5;

    // Event handlers.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ListBox1Click(QObject* Sender);
    void ButtonApplyClick(QObject* Sender);
    void ChangeWallpaper1Click(QObject* Sender);
    void CHButton1MouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void CHButton2Click(QObject* Sender);
    void CHButton3Click(QObject* Sender);
    void CHButton4Click(QObject* Sender);
    void CHButton5Click(QObject* Sender);
    void TimerAutoChangeWallpaperTimer(QObject* Sender);
    void TimerWatchTimer(QObject* Sender);
    void OpenPicture1Click(QObject* Sender);
    void DeletePicture1Click(QObject* Sender);
    void AddMultiplePictures1Click(QObject* Sender);
    void LoadAList1Click(QObject* Sender);
    void SaveCurrentList1Click(QObject* Sender);
    // Files dropped on the list: pictures appended as "Add Multiple Pictures" appends them, a
    // folder's pictures as the start-up scan finds them, a list file loaded as "Load A List"
    // loads it; in the drag's order.
    void ListBox1DropFiles(QObject* Sender, const QStringList& Files);
    void RestoreForm1Click(QObject* Sender);
    void Exit2Click(QObject* Sender);
    // The notification icon's callback message (WM_USER).
    void WMTrayIcon(std::uintptr_t wParam, std::intptr_t lParam);

    // Writes the count caption from the number of entries.
    void UpdateCountCaption();
    // Removes the notification icon and closes the window.
    void QuitProgram();
    // A later start of the program asked for this window: back from the notification area or
    // the taskbar, on top and with the focus.
    void BringToFront(const velmora::platform::ActivationRequest& Request);
    // The end of the session (SessionEnd): the settings written as the close writes them,
    // raising the writer's error; then Quit, without writing them again.
    void SessionSaveSettings();
    void SessionQuit();
    // The settings as the close writes them now, from the options window (none without it).
    std::optional<velmora::settings::Values> SettingsToKeep() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    std::unique_ptr<velmora::graphics::Bitmap> FPreviewBitmap;
    // The previewed picture's own size: FPreviewBitmap holds it only as large as it is shown.
    velmora::graphics::PictureSize FPreviewSize;
    velmora::TNotifyIconData FTrayIconData{};
    bool FAutoChangeOn = false;
    std::int32_t FCurrentIndex = 0;
    bool FSessionEnded = false;
    // From the first show until the window manager has put its frame around the window, whose
    // size is only known then.
    bool m_placing = false;
    bool m_placed = false;

    void LoadWindowsPictures();
    // Appends the pictures of one folder as the start-up scan finds them.
    void AppendFolderPictures(const std::string& Directory);
    // Replaces the list by a list file's entries, as "Load A List" does.
    void LoadListFile(const std::string& FileName);
    // Whether a dropped file is one the list takes: a picture of the picture dialog's first
    // choice, a list file or a folder.
    bool AcceptsDroppedFile(const QString& FileName) const;
    std::string DescribeBitmap(velmora::graphics::PictureSize Size);
    void SetWallpaper(const std::string& FileName, const std::string& WallpaperStyle, const std::string& TileWallpaper);
    void ConvertJpegToBitmap(const std::string& JpegFileName, const std::string& BitmapFileName);
    void ApplyTimerInterval();
    // One step of the auto change, as a tick takes it: the next entry in list order, or a random
    // one, centred. The timer's countdown is not touched.
    void ApplyNextPicture();
    void MinimizeToTray();
    void RestoreFromTray();
    // The notification area went away with the icon in it: the window must not stay hidden.
    void NotifyAreaGone();

    // Moves the window, at its first show, just enough into the work area of its monitor that
    // all of it shows; a window that fits where it was designed stays there.
    void KeepOnScreen();

    void createComponents();
    void setUpWindow();
    void createPreviewAndList();
    void createInformationMenusAndDialogs();
    void createButtons();
    void bindEvents();

    friend struct TForm1Access;
    friend class WindowVerbs;
};

extern TForm1* Form1;

// The hidden clock's text for a time of day: "hh:mm:ss AM" on the 12-hour clock.
QString clockText(const QTime& time);

// Where a window whose outer rectangle is `frame` goes so that all of it lies in `workArea`:
// where it is when it fits, else moved just enough (a window larger than the area keeps its top
// left corner, with the title bar, in it).
QPoint fittedWindowPosition(const QRect& frame, const QRect& workArea);

// The window's private members, reached by the handlers' tests.
struct TForm1Access {
    static std::unique_ptr<velmora::graphics::Bitmap>& FPreviewBitmap(TForm1& f) { return f.FPreviewBitmap; }
    static velmora::TNotifyIconData& FTrayIconData(TForm1& f) { return f.FTrayIconData; }
    static bool& FAutoChangeOn(TForm1& f) { return f.FAutoChangeOn; }
    static std::int32_t& FCurrentIndex(TForm1& f) { return f.FCurrentIndex; }
    static void LoadWindowsPictures(TForm1& f) { f.LoadWindowsPictures(); }
    static void SetWallpaper(TForm1& f, const std::string& name, const std::string& style, const std::string& tile)
    {
        f.SetWallpaper(name, style, tile);
    }
    static void ConvertJpegToBitmap(TForm1& f, const std::string& jpeg, const std::string& bitmap)
    {
        f.ConvertJpegToBitmap(jpeg, bitmap);
    }
    static void ApplyTimerInterval(TForm1& f) { f.ApplyTimerInterval(); }
    static void MinimizeToTray(TForm1& f) { f.MinimizeToTray(); }
    static void RestoreFromTray(TForm1& f) { f.RestoreFromTray(); }
};
