/*
 * Builds the main window, wires its controls to their handlers, and looks after the window from
 * first show to quit. The constructor creates the controls in a fixed order, connects their
 * signals and then sets the starting state, so each handler finds its controls in place. User
 * actions and timer ticks reach the handlers through velmora::dispatch. Settings are read from the
 * controls of Form2 and written when the window closes, and a failed write keeps the program
 * running unless the session is ending. QuitProgram is the common way out for the quit button, the
 * tray menu and the end of the session, and FSessionEnded tells closeEvent which of these it is
 * serving.
 */
#include "app/Unit1_Wallpaper.h"

#include "common/Dispatch.h"
#include "options/Settings.h"
#include "app/Unit2_Options.h"
#include "tray/NotifyArea.h"
#include "widgets/AccessibleControls.h"
#include "widgets/AccessibleMenus.h"
#include "widgets/Fonts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QTimer>

#include <algorithm>

// Set before the QWidget base is constructed and cleared by the destructor, so it is null whenever
// no main window exists.
TForm1* Form1 = nullptr;

using namespace velmora::widgets;

namespace {

const QColor kFormColor(99, 132, 192);
const QColor kMoneyGreen(192, 220, 192);
const QColor kNavy(0, 0, 128);
const QColor kInnerPanel(185, 213, 255);
const QColor kInformationPanel(231, 228, 184);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kListButtonFace(206, 255, 249);
const QColor kSkyBlue(166, 202, 240);

// Descriptions and patterns alternate, separated by a bar, with semicolons between the patterns of
// one entry; this string holds three such pairs.
const QString kPictureFilter =
    QStringLiteral("All files (*.bmp;*.jpg;*.jpeg;*.jpe)|*.bmp;*.jpg;*.jpeg;*.jpe|"
                   "JPEG Image File (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe|Bitmaps (*.bmp)|*.bmp");
const QString kListFilter = QStringLiteral("Image list (*.lst)|*.lst");

// The form's global reference must be valid before any of its creation code runs.
QWidget* announceForm1(TForm1* form, QWidget* parent)
{
    // Called from the argument of the base class initialiser, so at this moment the object is only
    // an address: the pointer may be stored, but nothing may be called through it yet.
    Form1 = form;
    return parent;
}

Label* makeLabel(const QString& caption, QWidget* parent, const QPoint& at, const QSize& designSize)
{
    auto* label = new Label(caption, parent);
    label->setGeometry(QRect(at, designSize));
    return label;
}

// The parent given here owns the button. Strong focus lets it be reached by Tab as well as by
// click, which the tab order set in createButtons counts on.
GradientButton* makeButton(const QString& caption, QWidget* parent, const QRect& geometry, const QColor& face)
{
    auto* button = new GradientButton(caption, parent);
    button->setGeometry(geometry);
    button->setFaceColor(face);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// The events are bound before FormCreate runs, and FormCreate goes through dispatch like any
// handler, so the constructor does not depend on it having run to its end.
TForm1::TForm1(QWidget* parent) : QWidget(announceForm1(this, parent))
{
    createComponents();
    bindEvents();
    velmora::dispatch([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    // Only a pointer to this very form is cleared; if another form has announced itself since, its
    // pointer stays.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createComponents()
{
    // Creation order is the controls' stacking order, as designed: keep it.
    createPreviewAndList();
    // Needs the step before it: its count label is placed in PanelInformasi. createButtons in turn
    // uses ListBox1 and ButtonApply, so the three steps cannot be reordered even where the
    // stacking would allow it.
    createInformationMenusAndDialogs();
    createButtons();
}

void TForm1::setUpWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Velmora"));
    setWindowIcon(velmora::tray::mainIcon());
    // CustomizeWindowHint switches off the default decorations, so the window gets just the ones
    // listed. There is no maximize button, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The controls are placed by absolute coordinates for this size: the right-hand column, for
    // instance, ends at 416 + 265 = 681, eight pixels short of the edge. Changing the size means
    // moving the controls too.
    setFixedSize(689, 470);
    // Only the designed place. On a screen where the window would not fit there, KeepOnScreen
    // moves it at the first show.
    move(294, 188);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFormColor);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(designFont(FontFace::MsSansSerif, 11));
}

void TForm1::createPreviewAndList()
{
    setUpWindow();
    const QFont boldSans = designFont(FontFace::MsSansSerif, 11, true);

    ButtonApply = new QPushButton(QStringLiteral("Apply"), this);
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    ButtonApply->setGeometry(336, 448, 81, 25);
    ButtonApply->setToolTip(QStringLiteral("Apply the image to be wallpaper"));
    ButtonApply->setAutoDefault(false);
    // Hidden, yet still part of the work: CHButton3Click calls this button's handler directly to
    // apply the selected picture when the auto change starts.
    ButtonApply->hide();

    PanelImage_Outer = new Panel(this);
    PanelImage_Outer->setObjectName(QStringLiteral("PanelImage_Outer"));
    // The client size of this panel, not of the inner one, is what ListBox1Click fits a preview
    // into, so a new size or bevel here also changes how large pictures are shown.
    PanelImage_Outer->setGeometry(8, 8, 401, 297);
    PanelImage_Outer->setBevels(BevelCut::Raised, BevelCut::Raised, 2, 1);
    PanelImage_Outer->setSunkenBorder(true);
    PanelImage_Outer->setColor(kFormColor);

    OpenPictureDialog1 = new FileDialog(DialogKind::OpenPicture, this);
    OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    OpenPictureDialog1->setFilter(kPictureFilter);
    OpenPictureDialog1->setFilterIndex(1);
    OpenPictureDialog1->setOptions({.hideReadOnly = true, .allowMultiSelect = true, .enableSizing = true});

    PanelInformasi = new Panel(this);
    PanelInformasi->setObjectName(QStringLiteral("PanelInformasi"));
    PanelInformasi->setGeometry(416, 392, 265, 73);
    PanelInformasi->setBevels(BevelCut::Raised, BevelCut::Lowered, 2, 1);
    PanelInformasi->setSunkenBorder(true);
    PanelInformasi->setColor(kInformationPanel);

    // The asterisks are placeholders. FormCreate hides this label and Label5, and ListBox1Click
    // shows them again with the picture's size here and its file name in Label5.
    Label3 = new Label(QStringLiteral("*******************"), PanelInformasi);
    Label3->setObjectName(QStringLiteral("Label3"));
    PanelInformasi->placeChild(Label3, QRect(16, 46, 96, 13));
    Label3->setFont(boldSans);
    Label3->setTextColor(kNavy);

    Label5 = new Label(QStringLiteral("*******************"), PanelInformasi);
    Label5->setObjectName(QStringLiteral("Label5"));
    PanelInformasi->placeChild(Label5, QRect(16, 28, 96, 13));
    Label5->setFont(boldSans);
    Label5->setTextColor(kRed);

    ListBox1 = new ListBox(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(416, 24, 265, 361);
    ListBox1->setFont(boldSans);
    {
        // palette() returns a const reference, so a copy is changed and set back; the roles not
        // named here keep their colours.
        QPalette lp = ListBox1->palette();
        lp.setColor(QPalette::Base, kMoneyGreen);
        lp.setColor(QPalette::Text, kNavy);
        ListBox1->setPalette(lp);
    }

    // No interval is given here: CHButton3Click enables the timer and has ApplyTimerInterval set
    // it from the options window, while FormCreate makes sure it starts disabled.
    TimerAutoChangeWallpaper = new Timer(this);
    TimerAutoChangeWallpaper->setObjectName(QStringLiteral("TimerAutoChangeWallpaper"));

    PanelImage_Inner = new Panel(PanelImage_Outer);
    PanelImage_Inner->setObjectName(QStringLiteral("PanelImage_Inner"));
    PanelImage_Inner->setBevels(BevelCut::None, BevelCut::None, 1, 0);
    PanelImage_Inner->setColor(kInnerPanel);
    PanelImage_Outer->placeChild(PanelImage_Inner, QRect(5, 5, 387, 283));

    Image1 = new ImageBox(PanelImage_Inner);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Holds only until the first preview; from then on ListBox1Click sets the geometry to the
    // fitted picture's place and size.
    Image1->setGeometry(0, 0, 386, 282);
    // A picture carries no text of its own, so a screen reader needs this name.
    Image1->setAccessibleName(QStringLiteral("Preview"));
}

void TForm1::createInformationMenusAndDialogs()
{
    const QFont boldSans = designFont(FontFace::MsSansSerif, 11, true);
    LabelSumOfFiles = new Label(QStringLiteral("Total in list : 0 file(s)"), PanelInformasi);
    LabelSumOfFiles->setObjectName(QStringLiteral("LabelSumOfFiles"));
    PanelInformasi->placeChild(LabelSumOfFiles, QRect(16, 6, 118, 13));
    LabelSumOfFiles->setFont(boldSans);
    LabelSumOfFiles->setTextColor(kNavy);
    LabelSumOfFiles->setBackgroundColor(kInformationPanel);
    LabelSumOfFiles->adjustSize();

    // The tray icon's menu, opened by WMTrayIcon on a right click; it belongs to the window but is
    // not attached to a control.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    RestoreForm1 = PopupMenu1->addAction(QStringLiteral("Restore Form"));
    RestoreForm1->setObjectName(QStringLiteral("RestoreForm1"));
    ChangeWallpaper1 = PopupMenu1->addAction(QStringLiteral("Change Wallpaper"));
    ChangeWallpaper1->setObjectName(QStringLiteral("ChangeWallpaper1"));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit2 = PopupMenu1->addAction(QStringLiteral("Exit"));
    Exit2->setObjectName(QStringLiteral("Exit2"));

    SaveDialog1 = new FileDialog(DialogKind::Save, this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setFilter(kListFilter);
    SaveDialog1->setOptions({.hideReadOnly = true, .enableSizing = true, .overwritePrompt = false});

    OpenDialog1 = new FileDialog(DialogKind::Open, this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFilter(kListFilter);
    OpenDialog1->setOptions({.hideReadOnly = true, .enableSizing = true, .fileMustExist = false});

    PanelWatch = new Panel(this);
    PanelWatch->setObjectName(QStringLiteral("PanelWatch"));
    PanelWatch->setGeometry(328, 371, 91, 35);
    PanelWatch->setBevels(BevelCut::Raised, BevelCut::Lowered, 2, 0);
    PanelWatch->setSunkenBorder(true);
    PanelWatch->setColor(Qt::black);
    PanelWatch->hide();

    // The placeholder has the shape clockText always produces, eleven characters with two digits
    // in every field, so the label's size suits the real times as well.
    LabelWatch = new Label(QStringLiteral("00:00:00 AM"), PanelWatch);
    LabelWatch->setObjectName(QStringLiteral("LabelWatch"));
    PanelWatch->placeChild(LabelWatch, QRect(7, 8, 73, 15));
    LabelWatch->setFont(designFont(FontFace::TimesNewRoman, 13, true));
    LabelWatch->setTextColor(kLime);
    LabelWatch->setBackgroundColor(QColor());

    TimerWatch = new Timer(this);
    TimerWatch->setObjectName(QStringLiteral("TimerWatch"));
}

void TForm1::createButtons()
{
    CHButton1 = makeButton(QStringLiteral("List Options"), this, QRect(8, 312, 401, 33), kListButtonFace);
    CHButton1->setObjectName(QStringLiteral("CHButton1"));
    CHButton2 = makeButton(QStringLiteral("Program Options"), this, QRect(8, 352, 401, 33), kListButtonFace);
    CHButton2->setObjectName(QStringLiteral("CHButton2"));

    Label7 = makeLabel(QStringLiteral("Items Currently in the List"), this, QPoint(416, 8), QSize(117, 13));
    Label7->setObjectName(QStringLiteral("Label7"));
    // Replaces the size passed to makeLabel with the one the caption needs in the font actually in
    // use.
    Label7->adjustSize();
    nameAfterLabel(ListBox1, Label7); // a screen reader names the list by its caption

    CHButton3 = makeButton(QStringLiteral("Start Auto Change"), this, QRect(8, 392, 201, 33), kSkyBlue);
    CHButton3->setObjectName(QStringLiteral("CHButton3"));
    CHButton4 = makeButton(QStringLiteral("Quit Program"), this, QRect(8, 432, 401, 33), kListButtonFace);
    CHButton4->setObjectName(QStringLiteral("CHButton4"));

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    OpenPicture1 = PopupMenu2->addAction(QStringLiteral("Open Picture"));
    OpenPicture1->setObjectName(QStringLiteral("OpenPicture1"));
    DeletePicture1 = PopupMenu2->addAction(QStringLiteral("Delete Picture"));
    DeletePicture1->setObjectName(QStringLiteral("DeletePicture1"));
    N3 = PopupMenu2->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    AddMultiplePictures1 = PopupMenu2->addAction(QStringLiteral("Add Multiple Pictures"));
    AddMultiplePictures1->setObjectName(QStringLiteral("AddMultiplePictures1"));
    N4 = PopupMenu2->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    LoadAList1 = PopupMenu2->addAction(QStringLiteral("Load A List"));
    LoadAList1->setObjectName(QStringLiteral("LoadAList1"));
    SaveCurrentList1 = PopupMenu2->addAction(QStringLiteral("Save Current List"));
    SaveCurrentList1->setObjectName(QStringLiteral("SaveCurrentList1"));

    // Starts at 208, while CHButton3 covers 8 to 208 (8 + 201 = 209 is the first column past it).
    // The two share one pixel column, and this button, created later, lies on top there.
    CHButton5 = makeButton(QStringLiteral("Put Auto Change In Tray"), this, QRect(208, 392, 201, 33), kSkyBlue);
    CHButton5->setObjectName(QStringLiteral("CHButton5"));

    // Tab order of the window's direct children (the panels and hidden controls take no focus).
    ButtonApply->setFocusPolicy(Qt::StrongFocus);
    ListBox1->setFocusPolicy(Qt::StrongFocus);
    // Each call puts its second widget right after its first, so the pairs have to be chained in
    // this order. ButtonApply is skipped while hidden, and the quit button comes before the tray
    // button although it stands below it.
    QWidget::setTabOrder(ButtonApply, ListBox1);
    QWidget::setTabOrder(ListBox1, CHButton1);
    QWidget::setTabOrder(CHButton1, CHButton2);
    QWidget::setTabOrder(CHButton2, CHButton3);
    QWidget::setTabOrder(CHButton3, CHButton4);
    QWidget::setTabOrder(CHButton4, CHButton5);

    // The list options menu and the tray menu, while open, for a screen reader walking the tree.
    listOpenMenusInTheTree(this);
}

// Handlers get the control that fired as their sender. The lambdas that capture by reference use
// the slot's own parameters, so they rely on dispatch running them before it returns; a dispatch
// that deferred its work would leave them with dangling references. Passing this as the context
// ends the connections with the form.
void TForm1::bindEvents()
{
    using velmora::dispatch;
    connect(ListBox1, &ListBox::userSelectionChanged, this, [this] { dispatch([this] { ListBox1Click(ListBox1); }); });
    // The Delete key and the menu's Delete Picture share one handler and differ only in the sender
    // they pass.
    connect(ListBox1, &ListBox::deletePressed, this, [this] { dispatch([this] { DeletePicture1Click(ListBox1); }); });
    // After the drop has returned to the file manager: the drag's protocol does not wait for a
    // folder's scan or an error box.
    ListBox1->setDropFilter([this](const QString& file) { return AcceptsDroppedFile(file); });
    // A queued connection stores its own copy of the file list, so the list is still valid when
    // the handler runs later from the event loop.
    connect(
        ListBox1, &ListBox::filesDropped, this,
        [this](const QStringList& files) { dispatch([&] { ListBox1DropFiles(ListBox1, files); }); },
        Qt::QueuedConnection);
    connect(ButtonApply, &QPushButton::clicked, this, [this] { dispatch([this] { ButtonApplyClick(ButtonApply); }); });
    connect(CHButton1, &GradientButton::mouseReleased, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at) {
                dispatch([&] { CHButton1MouseUp(CHButton1, button, modifiers, at.x(), at.y()); });
            });
    // Without a mouse the menu comes from the same handler, under the button (where the
    // pointer happens to be means nothing then).
    connect(CHButton1, &GradientButton::keyboardReleased, this, [this](Qt::KeyboardModifiers modifiers, QPoint) {
        // No button and the point (0, height) stand in for the mouse: with the button 33 pixels
        // high, that is (0, 33), its lower left corner.
        dispatch([&] { CHButton1MouseUp(CHButton1, Qt::NoButton, modifiers, 0, CHButton1->height()); });
    });
    connect(CHButton2, &QPushButton::clicked, this, [this] { dispatch([this] { CHButton2Click(CHButton2); }); });
    connect(CHButton3, &QPushButton::clicked, this, [this] { dispatch([this] { CHButton3Click(CHButton3); }); });
    connect(CHButton4, &QPushButton::clicked, this, [this] { dispatch([this] { CHButton4Click(CHButton4); }); });
    connect(CHButton5, &QPushButton::clicked, this, [this] { dispatch([this] { CHButton5Click(CHButton5); }); });
    // A tick may arrive while the auto change is stopped, since stopping leaves the timer enabled;
    // the handler checks FAutoChangeOn and ignores it.
    connect(TimerAutoChangeWallpaper, &Timer::timeout, this,
            [this] { dispatch([this] { TimerAutoChangeWallpaperTimer(TimerAutoChangeWallpaper); }); });
    connect(TimerWatch, &Timer::timeout, this, [this] { dispatch([this] { TimerWatchTimer(TimerWatch); }); });
    connect(OpenPicture1, &QAction::triggered, this, [this] { dispatch([this] { OpenPicture1Click(OpenPicture1); }); });
    connect(DeletePicture1, &QAction::triggered, this,
            [this] { dispatch([this] { DeletePicture1Click(DeletePicture1); }); });
    connect(AddMultiplePictures1, &QAction::triggered, this,
            [this] { dispatch([this] { AddMultiplePictures1Click(AddMultiplePictures1); }); });
    connect(LoadAList1, &QAction::triggered, this, [this] { dispatch([this] { LoadAList1Click(LoadAList1); }); });
    connect(SaveCurrentList1, &QAction::triggered, this,
            [this] { dispatch([this] { SaveCurrentList1Click(SaveCurrentList1); }); });
    connect(RestoreForm1, &QAction::triggered, this, [this] { dispatch([this] { RestoreForm1Click(RestoreForm1); }); });
    connect(ChangeWallpaper1, &QAction::triggered, this,
            [this] { dispatch([this] { ChangeWallpaper1Click(ChangeWallpaper1); }); });
    connect(Exit2, &QAction::triggered, this, [this] { dispatch([this] { Exit2Click(Exit2); }); });
    // Posted messages arrive through the dispatcher already (the notification area queues them).
    velmora::tray::setWindowMessageHandler(this,
                                           [this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
                                               // WM_USER is the callback message MinimizeToTray
                                               // registers with the icon, so the two places must
                                               // agree. The mouse event itself is in lParam.
                                               if (message == velmora::WM_USER)
                                                   WMTrayIcon(wParam, lParam);
                                               else if (message == velmora::tray::WM_NOTIFYAREAGONE)
                                                   NotifyAreaGone();
                                           });
}

void TForm1::FormCreate(QObject*)
{
    OpenPictureDialog1->setOptions({.hideReadOnly = true, .allowMultiSelect = true, .enableSizing = true});
    LoadWindowsPictures();
    UpdateCountCaption();
    ButtonApply->setEnabled(true);
    TimerAutoChangeWallpaper->setEnabled(false);
    Label3->hide();
    Label5->hide();
    // ApplyNextPicture advances the index before using it, so the first change in list order
    // applies entry 1, not 0. With three entries the sequence is 1, 2, 0, and with a single one
    // the index wraps to 0 at once.
    FCurrentIndex = 0;
    FAutoChangeOn = false;
}

// Reads the options as the window shows them now and changes nothing. The result is empty without
// Form2. SessionEnd compares two such readings to find out whether settings saved for a logout are
// still current.
std::optional<velmora::settings::Values> TForm1::SettingsToKeep() const
{
    if (!Form2)
        return std::nullopt;
    velmora::settings::Values values;
    values.random = Form2->CheckBoxRandom->isChecked();
    values.startup = Form2->CheckBox2->isChecked();
    // In minutes, as ApplyTimerInterval reads the same field.
    values.delay = Form2->SpinEditTimeInterval->value();
    values.display = Form2->ComboBoxDisplayStyle->currentIndex();
    return values;
}

// A failed write leaves as an exception and the callers decide what it means: closeEvent keeps the
// window open, and the session's save reports it on standard error.
void TForm1::FormClose(QObject*, TCloseAction&)
{
    // Without the options window there are no settings to keep.
    if (const std::optional<velmora::settings::Values> values = SettingsToKeep())
        velmora::settings::writeSettings(velmora::settings::settingsPath(), *values);
}

// Accepting the event is not enough to end the program, so each accepted close also calls quit.
// Ignoring it makes close() return false, which QuitProgram tests.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (FSessionEnded) {
        // Written for the end of the session already, or not to be written at all.
        event->accept();
        QCoreApplication::quit();
        return;
    }
    bool written = false;
    velmora::dispatch([&] {
        TCloseAction action = TCloseAction::caFree;
        FormClose(this, action);
        // Reached only if FormClose returned normally. dispatch comes back after an error too, so
        // this flag is the one sign of success.
        written = true;
    });
    if (!written) {
        // The settings could not be kept: the window stays and the program goes on.
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

// Moves the frame's top left corner only as far as needed to bring the frame inside the work area;
// a frame that already fits keeps its place.
QPoint fittedWindowPosition(const QRect& frame, const QRect& workArea)
{
    const auto fit = [](int at, int length, int areaStart, int areaLength) {
        // The far edge is corrected first and the near edge last, so a window larger than the area
        // loses its right or bottom part, never its title bar. At x 294 and width 689 on an area
        // from 0 to 800, the limit is 800 - 689 = 111, so x becomes 111. At height 500 on an area
        // 480 high the limit is -20, and the second step brings it back to 0.
        at = std::min(at, areaStart + areaLength - length);
        return std::max(at, areaStart);
    };
    return {fit(frame.x(), frame.width(), workArea.x(), workArea.width()),
            fit(frame.y(), frame.height(), workArea.y(), workArea.height())};
}

void TForm1::KeepOnScreen()
{
    // The monitor of the designed place, in the desktop's coordinates, which the scaling of
    // high-density screens divides: 294, 188 and the window's size grow with it on the screen.
    const QRect frame = frameGeometry();
    // screenAt gives null when the point lies on no monitor, as when the designed place is off the
    // desktop; the screen Qt assigns to the window is used then.
    QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    // The available geometry leaves out taskbars and docked panels, so the window does not end up
    // beneath them.
    const QPoint fitted = fittedWindowPosition(frame, screen->availableGeometry());
    // For a top-level window move() places the frame, not the client area, which is why the
    // frame's corner is compared and passed on.
    if (fitted != frame.topLeft())
        move(fitted);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window is shown again each time it returns from the tray; only the first show may place
    // it, or the user's own position would be lost.
    if (m_placed)
        return;
    m_placed = true;
    // Runs before m_placing is set, so the move it makes does not use up the one correction kept
    // for the window manager's frame.
    KeepOnScreen();
    // A window manager adds its frame after the window is shown; once, shortly after the start,
    // the whole framed window is fitted again. Later moves are the user's.
    m_placing = true;
    // Closes the period in which moveEvent may correct the place, even if no frame ever appeared.
    // With this as the context the call is dropped if the form is gone first.
    QTimer::singleShot(3000, this, [this] { m_placing = false; });
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Frame and client sizes differ only once the frame is known; until then the move is let
    // through and the correction stays pending.
    if (m_placing && frameGeometry().size() != size()) {
        // Cleared before KeepOnScreen, whose move() can bring another move event into this method.
        m_placing = false;
        KeepOnScreen();
    }
}

// The icon is removed first and the window closed after it. close() sends the close event to a
// hidden window too, so quitting from the tray saves the settings just as quitting from the open
// window does.
void TForm1::QuitProgram()
{
    FTrayIconData.uFlags = 0;
    velmora::shellNotifyIcon(velmora::NIM_DELETE, FTrayIconData);
    // An abandoned close leaves a window hidden in the notification area without its icon:
    // bring it back rather than run on with nothing on screen.
    if (!close() && isHidden())
        RestoreFromTray();
}

void TForm1::SessionSaveSettings()
{
    TCloseAction action = TCloseAction::caFree;
    // Called without dispatch on purpose of the caller's handling: an exception has to reach
    // SessionEnd::keepSettings, which reports it without an error box and leaves the save marked
    // as not done.
    FormClose(this, action);
}

void TForm1::SessionQuit()
{
    // Must be set before QuitProgram, because closeEvent runs inside it and would otherwise write
    // the settings again and could refuse to close.
    FSessionEnded = true;
    QuitProgram();
}

void TForm1::CHButton4Click(QObject*)
{
    QuitProgram();
}

void TForm1::CHButton2Click(QObject*)
{
    if (!Form2)
        return;
    // show() does nothing for a window that is already open, so raising and activating it are what
    // bring it forward from behind others.
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

QString clockText(const QTime& time)
{
    // Hours 0 and 12 both read as 12: 00:05:09 gives 12:05:09 AM, 12:30:00 gives 12:30:00 PM and
    // 13:00:00 gives 01:00:00 PM.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2:%3 %4")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

void TForm1::TimerWatchTimer(QObject*)
{
    // Reads the clock afresh at each tick instead of counting ticks, so late or missed ones do not
    // make the shown time drift.
    LabelWatch->setCaption(clockText(QTime::currentTime()));
}
