#pragma once

#include "options/Settings.h"

#include <QObject>

#include <memory>
#include <optional>

class QAbstractNativeEventFilter;
class TForm1;

// The end of the session is a Quit: a signal that asks the program to end (SIGTERM, SIGHUP,
// SIGINT), the X session manager's end of the session and Windows' WM_ENDSESSION keep the settings
// as Quit keeps them, once, and end the program. Nobody may be there to answer an error box then:
// settings that cannot be written are reported on the standard error output, and the program ends
// all the same. Lives from just before the event loop runs to its end.
class SessionEnd final : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(TForm1& window);
    ~SessionEnd() override;

    // Writes the settings, unless they were written for this end already, and quits.
    void end();
    // The session manager's request to save (the end may still be called off): the settings are
    // written, and the end that follows quits without writing them again, unless they changed
    // meanwhile (the logout was called off and the session went on).
    void saveForTheEnd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the system tells this program about the end of its session, set up per system.
    void watchTheSystem();
    void keepSettings();

    TForm1& m_window;
    std::unique_ptr<QAbstractNativeEventFilter> m_messages; // Windows: the windows' messages
    bool m_saved = false;
    // What was written for the end, as the options window said then.
    std::optional<velmora::settings::Values> m_savedValues;
    bool m_ended = false;
};
