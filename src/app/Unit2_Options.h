#pragma once

#include "widgets/Label.h"
#include "widgets/Panel.h"
#include "widgets/SpinEdit.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;

// The options window: its controls are the program's live settings. Created hidden at start-up
// after the main window, shown on demand, hidden by "Close", kept until the program ends.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    velmora::widgets::Bevel* Bevel1;
    velmora::widgets::Label* Label1;
    QComboBox* ComboBoxDisplayStyle;
    velmora::widgets::Label* Label2;
    velmora::widgets::Label* Label3;
    velmora::widgets::SpinEdit* SpinEditTimeInterval;
    velmora::widgets::Label* Label4;
    QCheckBox* CheckBoxRandom;
    QCheckBox* CheckBox2;
    QPushButton* Button2;

    // Reads settings.ini into the controls.
    void FormCreate(QObject* Sender);
    // "Close": hides the window.
    void Button2Click(QObject* Sender);
    // A real change of "Load when Windows starts".
    void CheckBox2Click(QObject* Sender);

    void setVisible(bool visible) override;

private:
    bool m_placed = false;
};

extern TForm2* Form2;
