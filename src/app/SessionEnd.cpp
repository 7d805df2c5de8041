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

namespace {

bool same(const std::optional<velmora::settings::Values>& a, const std::optional<velmora::settings::Values>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->random == b->random && a->startup == b->startup && a->delay == b->delay && a->display == b->display;
}

} // namespace

void SessionEnd::keepSettings()
{
    try {
        const std::optional<velmora::settings::Values> values = m_window.SettingsToKeep();
        m_window.SessionSaveSettings();
        m_saved = true;
        m_savedValues = values;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: %s\n", e.what());
    }
}

void SessionEnd::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // A logout called off after the save is not passed on by the toolkit, and the session goes on:
    // what was written for an end that did not come stands only while the window still shows it.
    if (!m_saved || !same(m_savedValues, m_window.SettingsToKeep()))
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
