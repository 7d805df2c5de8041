#include "app/SessionEnd.h"

#include "app/Unit1_Wallpaper.h"
#include "common/Error.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <exception>

SessionEnd::SessionEnd(TForm1& window) : QObject(nullptr), m_window(window)
{
    watchTheSystem();
}

SessionEnd::~SessionEnd() = default;

void SessionEnd::keepSettings()
{
    try {
        m_window.SessionSaveSettings();
        m_saved = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: %s\n", e.what());
    }
}

void SessionEnd::end()
{
    if (m_ended)
        return;
    m_ended = true;
    if (!m_saved)
        keepSettings();
    m_window.SessionQuit();
    // Whatever is open (a dialog's own loop included) goes too: the session does not wait.
    QCoreApplication::exit(0);
}

void SessionEnd::saveForTheEnd()
{
    if (m_ended)
        return;
    keepSettings();
    // The session manager's end of the session comes as a request to quit the application.
    QCoreApplication::instance()->installEventFilter(this);
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !m_ended) {
        end();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
