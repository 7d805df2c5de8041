/*
 * Builds the options window and keeps its control states as the settings other code reads through
 * Form2, as the status verb does. The constructor creates the controls with starting values,
 * connects the signals and only then lets FormCreate load the settings file over those values.
 * From then on the widgets themselves hold the state, so closing the window loses nothing. The
 * start-up check box acts as soon as it changes, while the other choices just wait in their
 * controls to be read.
 */
#include "app/Unit2_Options.h"

#include "common/Dispatch.h"
#include "options/Settings.h"
#include "options/StartWithWindows.h"
#include "platform/platform.h"
#include "widgets/AccessibleControls.h"
#include "widgets/Fonts.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

TForm2* Form2 = nullptr;

using namespace velmora::widgets;

namespace {

const QColor kFormColor(99, 132, 192);

// Runs while the base class argument is evaluated, so Form2 is set before QWidget's constructor
// starts. The form is not constructed yet at that point: its address may be stored, but nothing in
// it may be used.
QWidget* announceForm2(TForm2* form, QWidget* parent)
{
    Form2 = form;
    return parent;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(announceForm2(this, parent))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Options "));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(388, 166);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFormColor);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(designFont(FontFace::MsSansSerif, 11));

    Bevel1 = new Bevel(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(9, 9, 368, 120);

    Label1 = new Label(QStringLiteral("Display Wallpaper Style :"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(23, 20);
    Label1->adjustSize();

    ComboBoxDisplayStyle = new QComboBox(this);
    ComboBoxDisplayStyle->setObjectName(QStringLiteral("ComboBoxDisplayStyle"));
    ComboBoxDisplayStyle->setEditable(false);
    ComboBoxDisplayStyle->setGeometry(32, 36, 105, 21);
    ComboBoxDisplayStyle->addItems({QStringLiteral("Center"), QStringLiteral("Tile"), QStringLiteral("Stretch")});
    // Adding items to an empty combo box selects the first one; this clears that choice, so the
    // style stays unset until FormCreate picks an entry.
    ComboBoxDisplayStyle->setCurrentIndex(-1);

    Label2 = new Label(QStringLiteral("Set Background Change Interval"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(200, 20);
    Label2->adjustSize();

    Label3 = new Label(QStringLiteral("every"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(216, 38);
    Label3->adjustSize();

    SpinEditTimeInterval = new SpinEdit(this);
    SpinEditTimeInterval->setObjectName(QStringLiteral("SpinEditTimeInterval"));
    SpinEditTimeInterval->setGeometry(256, 34, 43, 22);
    SpinEditTimeInterval->setRange(1, 1000);
    SpinEditTimeInterval->setIncrement(1);
    SpinEditTimeInterval->setValue(1);
    // Screen readers name a control from its label; these labels are not tied to their controls.
    nameAfterLabel(SpinEditTimeInterval, Label2);
    SpinEditTimeInterval->setAccessibleDescription(QStringLiteral("every n minute"));
    nameAfterLabel(ComboBoxDisplayStyle, Label1);

    Label4 = new Label(QStringLiteral("minute"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(309, 38);
    Label4->adjustSize();

    CheckBoxRandom = new QCheckBox(QStringLiteral("Pick pictures randomly"), this);
    CheckBoxRandom->setObjectName(QStringLiteral("CheckBoxRandom"));
    CheckBoxRandom->setGeometry(32, 88, 129, 17);
    // A stand-in font may be wider than the design's: never cut the caption off.
    CheckBoxRandom->resize(std::max(129, CheckBoxRandom->sizeHint().width()), 17);

    // The caption may need a second line in a wider font.
    CheckBox2 = new QCheckBox(QStringLiteral("Load when Windows starts"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    // The width follows the caption between 153 and the 172 pixels left to the window's edge (388
    // - 216): a hint of 140 gives 153, 160 stays 160, and 200 gives 172.
    CheckBox2->setGeometry(216, 88, std::max(153, std::min(CheckBox2->sizeHint().width(), 388 - 216)), 25);

    Button2 = new QPushButton(QStringLiteral("Close"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(96, 136, 177, 25);
    Button2->setAutoDefault(false);
    Button2->setDefault(false);

    // Tab order otherwise follows creation order, which would put the style box first. The calls
    // chain, each starting from the control the previous one ended with.
    QWidget::setTabOrder(CheckBoxRandom, SpinEditTimeInterval);
    QWidget::setTabOrder(SpinEditTimeInterval, ComboBoxDisplayStyle);
    QWidget::setTabOrder(ComboBoxDisplayStyle, CheckBox2);
    QWidget::setTabOrder(CheckBox2, Button2);

    connect(Button2, &QPushButton::clicked, this, [this] { velmora::dispatch([this] { Button2Click(Button2); }); });
    // toggled fires for every real change of the state, made by the user or in code.
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { velmora::dispatch([this] { CheckBox2Click(CheckBox2); }); });

    // Must come last, because it writes to controls created above.
    velmora::dispatch([this] { FormCreate(this); });
}

TForm2::~TForm2()
{
    // A later instance would have taken over the pointer, which must then stay as it is.
    if (Form2 == this)
        Form2 = nullptr;
}

void TForm2::FormCreate(QObject*)
{
    namespace settings = velmora::settings;
    const std::string path = settings::settingsPath();
    if (velmora::platform::fileExists(path)) {
        CheckBoxRandom->setChecked(settings::readBool(path, "Random", false));
        const bool startup = settings::readBool(path, "Startup", false);
        // The box starts unchecked, so at construction only a stored true gets in here; a stored
        // false leaves the Windows start-up setting untouched.
        if (startup != CheckBox2->isChecked()) {
            // The click handler runs here, not through the signal, so that its error ends the
            // reading.
            const QSignalBlocker quiet(CheckBox2);
            // The state must change before the handler is called, since the handler reads it from
            // the box.
            CheckBox2->setChecked(startup);
            CheckBox2Click(CheckBox2);
        }
        SpinEditTimeInterval->setValue(settings::readInteger(path, "Delay", 1));
        const std::int32_t display = settings::readInteger(path, "Display", 0);
        // Entries 0 to 2 are accepted; a stored 5 or -3 selects nothing, and the status verb then
        // prints an empty style.
        ComboBoxDisplayStyle->setCurrentIndex(display >= 0 && display < ComboBoxDisplayStyle->count() ? display : -1);
    } else {
        // Without a settings file only the style needs a value; the other controls keep what the
        // constructor gave them.
        ComboBoxDisplayStyle->setCurrentIndex(0);
    }
    ComboBoxDisplayStyle->setEnabled(true);
    SpinEditTimeInterval->setEnabled(true);
    CheckBoxRandom->setEnabled(true);
}

void TForm2::Button2Click(QObject*)
{
    // Leaving the interval box for the button clamps a typed value, even when the window has
    // no input focus to move.
    const bool wasInBox = focusWidget() == SpinEditTimeInterval;
    // Moves the focus, so the check for the interval box has to be made before it.
    Button2->setFocus(Qt::MouseFocusReason);
    if (wasInBox)
        SpinEditTimeInterval->commitOnExit();
    // Only hides the window, as delete-on-close is not set here; the controls stay readable
    // through Form2.
    close();
}

void TForm2::CheckBox2Click(QObject*)
{
    velmora::setStartWithWindows(CheckBox2->isChecked());
}

// Qt's show() and hide() both come through here, so the first show is placed before the window
// appears. Later shows keep the position the user left it in.
void TForm2::setVisible(bool visible)
{
    if (visible && !m_placed) {
        // Centred on the whole desktop (all monitors together), never at a negative coordinate.
        m_placed = true;
        // Stays empty when there is no screen; the negative results below then become 0, 0.
        QRect desktop;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            desktop = screen->virtualGeometry();
        // A 1920 wide desktop starting at 0 gives (1920 - 388) / 2 = 766. With a second such
        // monitor on the left, starting at -1920, the sum is -1920 + 1726 = -194, raised to 0.
        const int x = std::max(0, desktop.x() + (desktop.width() - width()) / 2);
        const int y = std::max(0, desktop.y() + (desktop.height() - height()) / 2);
        move(x, y);
    }
    QWidget::setVisible(visible);
}
